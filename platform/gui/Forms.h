#pragma once

// The form: a top-level window with the platform's life-cycle hooks. DoCreate runs once after the
// constructors (AfterConstruction, at the latest before the first show), DoShow whenever the form
// becomes visible, DoActivate/DoDeactivate when it becomes or stops being the active form of the
// application (another window of ours taking over, or the form being hidden; switching to another
// program and back calls neither), DoClose when it is asked to close. Whatever a hook raises goes to
// the application's standard error display. A form can be shown modally; Escape does not close it
// (only its own handlers do).

#include "platform/gui/Graphics.h"

#include <QDialog>

#include <memory>
#include <utility>

enum class TCloseAction : quint8
{
    caNone = 0,
    caHide = 1,
    caFree = 2,
    caMinimize = 3
};

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

class TForm : public QDialog
{
public:
    explicit TForm(QWidget *parent = nullptr);

    // Runs DoCreate once; called by createForm() and, if nobody did, before the first show.
    void AfterConstruction();

    QString Caption() const { return windowTitle(); }
    void setCaption(const QString &caption) { setWindowTitle(caption); }
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    void setClientSize(int width, int height) { resize(width, height); }
    void setColor(TColor color);

    // The focused control of the form (also while the form is not active); see
    // kvt::innerFocusControl for editors with an inner edit.
    QWidget *ActiveControl() const;
    bool Active() const { return isActiveWindow(); }

    // The component of the form with this name (compared without regard to case); null when none.
    QObject *FindComponent(const QString &name) const;

    void Show();
    TModalResult ShowModal();
    // Ends a modal show with this result.
    void setModalResult(TModalResult result);
    TModalResult ModalResult() const { return result(); }
    void Close() { close(); }

protected:
    virtual void DoCreate() {}
    virtual void DoShow() {}
    virtual void DoActivate() {}
    virtual void DoDeactivate() {}
    virtual void DoClose(TCloseAction &action) { Q_UNUSED(action); }

    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    void becomeActiveForm();
    void leaveActiveForm();

    bool FCreated = false;
};

// Creates a form and runs its creation hook, as the platform does.
template <typename Form, typename... Args> std::unique_ptr<Form> createForm(Args &&...args)
{
    auto form = std::make_unique<Form>(std::forward<Args>(args)...);
    form->AfterConstruction();
    return form;
}
