#pragma once

// The application object and the screen: the title, the standard error display, terminating, the
// active form and control, and the screen cursor. Every event handler of the library runs through
// TApplication::guard(), so an exception never crosses the Qt event loop: it ends up in the
// standard error display (a message box with the error's text under the application title).

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <utility>

class QWidget;

class TApplication
{
public:
    using ExceptionEvent = std::function<void(QObject *sender, const std::exception &error)>;

    // The title shown in the captions of message boxes; also the Qt application display name.
    QString Title() const;
    void setTitle(const QString &title);

    // True while one of the application's windows is the active window.
    bool Active() const;

    // The standard error display: shows the error's text under the application title. EAbort
    // (the silent exception) shows nothing. With OnException set, that handler is called instead.
    void ShowException(const std::exception &error) const;
    // Shows the exception being handled; to be called inside a catch block only.
    void HandleException(QObject *sender = nullptr) const;

    // Runs an event handler; whatever it throws goes to the standard error display.
    // Returns false when the handler raised.
    template <typename Handler> bool guard(Handler &&handler, QObject *sender = nullptr) const noexcept
    {
        try {
            std::forward<Handler>(handler)();
            return true;
        } catch (...) {
            handleCurrentExceptionNoThrow(sender);
            return false;
        }
    }

    const ExceptionEvent &OnException() const { return FOnException; }
    void setOnException(ExceptionEvent handler) { FOnException = std::move(handler); }

    // Ends the message loop (the running event loop returns).
    void Terminate();
    bool Terminated() const { return FTerminated; }

    QWidget *MainForm() const { return FMainForm; }
    void setMainForm(QWidget *form) { FMainForm = form; }

private:
    void handleCurrentExceptionNoThrow(QObject *sender) const noexcept;

    ExceptionEvent FOnException;
    QWidget *FMainForm = nullptr;
    bool FTerminated = false;
};

// The one application object of the process.
TApplication &Application();

// Screen cursors with the platform's numbering.
enum class TCursor : qint16
{
    crDefault = 0,
    crArrow = -2,
    crCross = -3,
    crIBeam = -4,
    crHourGlass = -11,
    crSQLWait = -17,
    crAppStart = -19,
    crHandPoint = -21
};

class TScreen
{
public:
    // The active form (top-level window) and the focused control of that form; null when none. In
    // an editor that is typed into (editable combo box, date or time edit) the focused control is
    // its inner line edit, whose parent is the editor.
    QWidget *ActiveForm() const;
    QWidget *ActiveControl() const;

    // The cursor shown over all windows; crDefault lets every control show its own.
    TCursor Cursor() const { return FCursor; }
    void setCursor(TCursor cursor);

private:
    TCursor FCursor = TCursor::crDefault;
};

TScreen &Screen();

namespace kvt {
// The control that takes the keys of a focused widget: the inner line edit of an editable combo
// box or a spin box (date, time), else the widget itself.
QWidget *innerFocusControl(QWidget *focused);
} // namespace kvt

// Sets the screen cursor and restores the previous one when it goes out of scope.
class TScreenCursorGuard
{
public:
    explicit TScreenCursorGuard(TCursor cursor) : FPrevious(Screen().Cursor()) { Screen().setCursor(cursor); }
    ~TScreenCursorGuard() { Screen().setCursor(FPrevious); }
    TScreenCursorGuard(const TScreenCursorGuard &) = delete;
    TScreenCursorGuard &operator=(const TScreenCursorGuard &) = delete;

private:
    TCursor FPrevious;
};

// The QApplication of the program: an exception that an event handler lets escape is shown by the
// standard error display instead of crossing the event loop.
class TGuiApplication : public QApplication
{
public:
    TGuiApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
