/*
 * Maps the platform's cursor numbers to Qt shapes, sends exceptions from event handlers to the
 * standard error display, and runs each event's delivery inside guard. The application and screen
 * objects are function-local statics built on first use.
 */
#include "platform/gui/Application.h"

#include "platform/gui/MessageDialog.h"
#include "platform/rtl/Exceptions.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QWidget>

namespace {

Qt::CursorShape shapeOf(TCursor cursor)
{
    switch (cursor) {
    case TCursor::crHourGlass:
        return Qt::WaitCursor;
    case TCursor::crSQLWait:
    case TCursor::crAppStart:
        return Qt::BusyCursor;
    case TCursor::crCross:
        return Qt::CrossCursor;
    case TCursor::crIBeam:
        return Qt::IBeamCursor;
    case TCursor::crHandPoint:
        return Qt::PointingHandCursor;
    case TCursor::crArrow:
    // crDefault never reaches here from setCursor, which removes the override instead.
    case TCursor::crDefault:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace

QString TApplication::Title() const
{
    return kvt::applicationTitle();
}

// Not Qt's display name: Qt appends that to every window title, which the forms' own captions
// must not get.
void TApplication::setTitle(const QString &title)
{
    kvt::setApplicationTitle(title);
}

bool TApplication::Active() const
{
    return QApplication::activeWindow() != nullptr;
}

void TApplication::ShowException(const std::exception &error) const
{
    // The dynamic_cast also silences any type derived from EAbort.
    if (dynamic_cast<const EAbort *>(&error))
        return;
    kvt::showMessage({kvt::MessageKind::Error, messageOf(error), Title(), kvt::MessageButton::Ok,
                      kvt::MessageButton::Ok, false});
}

void TApplication::HandleException(QObject *sender) const
{
    try {
        // Rethrowing the exception in flight lets the catch clauses sort it by type. A
        // non-standard exception is wrapped in a generic Exception, so the handler always gets a
        // std::exception.
        throw;
    } catch (const std::exception &error) {
        if (FOnException)
            FOnException(sender, error);
        else
            ShowException(error);
    } catch (...) {
        const Exception unknown(QStringLiteral("Unbekannter Fehler"));
        if (FOnException)
            FOnException(sender, unknown);
        else
            ShowException(unknown);
    }
}

void TApplication::handleCurrentExceptionNoThrow(QObject *sender) const noexcept
{
    try {
        // guard is noexcept, so an error escaping here would end the process through
        // std::terminate.
        HandleException(sender);
    } catch (...) {
        // The error display itself failed; nothing is left that could report it.
    }
}

void TApplication::Terminate()
{
    FTerminated = true;
    QCoreApplication::quit();
}

TApplication &Application()
{
    static TApplication application;
    return application;
}

QWidget *TScreen::ActiveForm() const
{
    return QApplication::activeWindow();
}

QWidget *TScreen::ActiveControl() const
{
    QWidget *form = ActiveForm();
    return form ? kvt::innerFocusControl(form->focusWidget()) : nullptr;
}

namespace kvt {

QWidget *innerFocusControl(QWidget *focused)
{
    // A non-editable combo box has no line edit and is returned itself; a null widget comes back
    // as null.
    if (auto *combo = qobject_cast<QComboBox *>(focused); combo && combo->lineEdit())
        return combo->lineEdit();
    if (auto *spinBox = qobject_cast<QAbstractSpinBox *>(focused))
        if (auto *edit = spinBox->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly))
            return edit;
    return focused;
}

} // namespace kvt

void TScreen::setCursor(TCursor cursor)
{
    if (cursor == FCursor)
        return;
    // Qt keeps override cursors on a stack; popping the old one before pushing the new keeps
    // exactly one entry of ours on it. E.g. crHourGlass then crCross pops the wait cursor and
    // pushes the cross, and crDefault afterwards only pops. The early return above keeps an equal
    // cursor from being pushed twice.
    if (FCursor != TCursor::crDefault)
        QGuiApplication::restoreOverrideCursor();
    FCursor = cursor;
    if (cursor != TCursor::crDefault)
        QGuiApplication::setOverrideCursor(QCursor(shapeOf(cursor)));
}

TScreen &Screen()
{
    static TScreen screen;
    return screen;
}

TGuiApplication::TGuiApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TGuiApplication::notify(QObject *receiver, QEvent *event)
{
    // Stays false when delivery throws, so the event then counts as unhandled.
    bool result = false;
    Application().guard([&] { result = QApplication::notify(receiver, event); }, receiver);
    return result;
}
