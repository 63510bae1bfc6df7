#pragma once

// The one function through which the library shows a message box. Tests replace the handler with
// a recorder (MessageRecorder) that answers at once, so no test ever blocks on a modal box.

#include <QFlags>
#include <QString>

#include <functional>
#include <vector>

namespace kvt {

enum class MessageKind : quint8
{
    Warning,
    Information,
    Error,
    Confirmation,
    Custom
};

enum class MessageButton : quint16
{
    None = 0x0000,
    Ok = 0x0001,
    Cancel = 0x0002,
    Yes = 0x0004,
    No = 0x0008,
    Abort = 0x0010,
    Retry = 0x0020,
    Ignore = 0x0040,
    All = 0x0080,
    NoToAll = 0x0100,
    YesToAll = 0x0200,
    Help = 0x0400,
    Close = 0x0800,
};
Q_DECLARE_FLAGS(MessageButtons, MessageButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(MessageButtons)

struct MessageRequest
{
    MessageKind kind = MessageKind::Information;
    QString text;
    QString caption; // empty: the application title
    MessageButtons buttons = MessageButton::Ok;
    MessageButton defaultButton = MessageButton::None; // None: the first of the buttons
    bool onTop = false;                                // "on top of all windows"
};

using MessageHandler = std::function<MessageButton(const MessageRequest &)>;

// The application title: the default caption of every message box.
QString applicationTitle();
void setApplicationTitle(const QString &title);

// Shows the box (or hands it to the installed handler) and returns the button pressed. Without a
// GUI application (a console tool) the text goes to standard error and the default button is the
// answer.
MessageButton showMessage(const MessageRequest &request);

// Shorthands for the common boxes.
void showError(const QString &text, const QString &caption = QString());
void showWarning(const QString &text, const QString &caption = QString());
void showInformation(const QString &text, const QString &caption = QString());
bool confirm(const QString &text, const QString &caption = QString()); // Yes/No, true for Yes

// Installs a handler; returns the previous one. An empty handler restores the real boxes.
MessageHandler setMessageHandler(MessageHandler handler);

// For tests: records every request and answers with a chosen button while it lives.
class MessageRecorder
{
public:
    explicit MessageRecorder(MessageButton answer = MessageButton::Ok);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    void setAnswer(MessageButton answer) { FAnswer = answer; }
    const std::vector<MessageRequest> &requests() const { return FRequests; }
    void clear() { FRequests.clear(); }

private:
    MessageButton FAnswer;
    std::vector<MessageRequest> FRequests;
    MessageHandler FPrevious;
};

} // namespace kvt
