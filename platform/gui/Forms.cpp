/*
 * TForm builds on QDialog and turns Qt show, activation, hide and close events into the Do* hooks,
 * each run through Application().guard with the form. FCreated makes sure DoCreate runs only once,
 * whichever of createForm, Show, ShowModal or showEvent reaches AfterConstruction first. A
 * function-local QPointer records the active form; becomeActiveForm and leaveActiveForm keep it up
 * to date and deactivate the previous form before the new one activates. Modal results are the
 * TModalResult integers passed to QDialog as its result codes.
 */
#include "platform/gui/Forms.h"

#include "platform/gui/Application.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPointer>

TForm::TForm(QWidget *parent) : QDialog(parent)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

void TForm::AfterConstruction()
{
    // The flag is set before DoCreate runs, so a show started from inside DoCreate does not run it
    // a second time.
    if (FCreated)
        return;
    FCreated = true;
    Application().guard([this] { DoCreate(); }, this);
}

void TForm::setColor(TColor color)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kvt::toQColor(color));
    setPalette(palette);
}

QWidget *TForm::ActiveControl() const
{
    return kvt::innerFocusControl(focusWidget());
}

QObject *TForm::FindComponent(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    for (QObject *child : findChildren<QObject *>())
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    return nullptr;
}

void TForm::Show()
{
    AfterConstruction();
    show();
}

TModalResult TForm::ShowModal()
{
    AfterConstruction();
    // This clears any result left over from an earlier modal show before exec starts.
    setResult(mrNone);
    return exec();
}

void TForm::setModalResult(TModalResult result)
{
    // mrNone only clears the result. Any other value calls done, which ends a running exec with
    // that value.
    if (result == mrNone)
        setResult(mrNone);
    else
        done(result);
}

void TForm::showEvent(QShowEvent *event)
{
    AfterConstruction();
    QDialog::showEvent(event);
    // Shows started by the window system, such as restoring a minimized window, do not run DoShow.
    if (!event->spontaneous())
        Application().guard([this] { DoShow(); }, this);
}

namespace {

// The form that is active within the application. Activating another program does not change it.
QPointer<TForm> &activeForm()
{
    // The QPointer becomes null when its form is destroyed, so comparisons and calls never reach a
    // deleted form.
    static QPointer<TForm> form;
    return form;
}

} // namespace

void TForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow())
        becomeActiveForm();
    else if (QApplication::activeWindow() && activeForm() == this)
        leaveActiveForm(); // another window of ours took over; with none of ours, another program did
}

void TForm::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous() && activeForm() == this)
        leaveActiveForm();
}

void TForm::becomeActiveForm()
{
    QPointer<TForm> &current = activeForm();
    // Returning here stops DoActivate from firing a second time for a form that is already the
    // recorded active form.
    if (current == this)
        return; // back from another program
    if (current)
        current->leaveActiveForm();
    current = this;
    Application().guard([this] { DoActivate(); }, this);
}

void TForm::leaveActiveForm()
{
    activeForm() = nullptr;
    Application().guard([this] { DoDeactivate(); }, this);
}

void TForm::closeEvent(QCloseEvent *event)
{
    // The action defaults to caHide. Only caNone from DoClose stops the close; every other action
    // lets QDialog close the window.
    TCloseAction action = TCloseAction::caHide;
    Application().guard([&] { DoClose(action); }, this);
    if (action == TCloseAction::caNone) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TForm::keyPressEvent(QKeyEvent *event)
{
    // The platform's forms ignore Escape unless a cancel button handles it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm::reject()
{
    // QDialog routes window closes through reject, so a modal show closed this way returns
    // mrCancel.
    done(mrCancel);
}
