/*
 * Routes every message box through showMessage, which copies the installed handler under a mutex
 * and calls it, or else builds a real QMessageBox, or writes to standard error when no widget
 * application runs. The same mutex guards the application title that serves as the default
 * caption. The shorthands only fill a MessageRequest and call showMessage. MessageRecorder
 * installs a capturing handler when constructed and puts the previous one back when destroyed, so
 * nested recorders must be destroyed in reverse order of creation.
 */
#include "platform/gui/MessageDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QMutex>

#include <cstdio>

namespace kvt {
namespace {

// One mutex serves both gHandler and gApplicationTitle.
QMutex gHandlerMutex;
// Empty at start, which makes showMessage show the real box.
MessageHandler gHandler;
QString gApplicationTitle;

// Scans the twelve flag bits from Ok (0x0001) up to Close (0x0800) and returns the lowest one set;
// for Yes|No that is Yes. With no bits set the answer is Ok.
MessageButton firstButton(MessageButtons buttons)
{
    for (quint16 bit = 1; bit != 0 && bit <= 0x0800; bit <<= 1)
        if (buttons.testFlag(MessageButton(bit)))
            return MessageButton(bit);
    return MessageButton::Ok;
}

// Each library button maps to its QMessageBox counterpart; None and any value outside the enum
// give NoButton.
QMessageBox::StandardButton toQt(MessageButton button)
{
    switch (button) {
    case MessageButton::Ok:
        return QMessageBox::Ok;
    case MessageButton::Cancel:
        return QMessageBox::Cancel;
    case MessageButton::Yes:
        return QMessageBox::Yes;
    case MessageButton::No:
        return QMessageBox::No;
    case MessageButton::Abort:
        return QMessageBox::Abort;
    case MessageButton::Retry:
        return QMessageBox::Retry;
    case MessageButton::Ignore:
        return QMessageBox::Ignore;
    case MessageButton::All:
        return QMessageBox::YesAll;
    case MessageButton::NoToAll:
        return QMessageBox::NoToAll;
    case MessageButton::YesToAll:
        return QMessageBox::YesToAll;
    case MessageButton::Help:
        return QMessageBox::Help;
    case MessageButton::Close:
        return QMessageBox::Close;
    case MessageButton::None:
        break;
    }
    return QMessageBox::NoButton;
}

// The Custom kind shows no icon.
QMessageBox::Icon iconFor(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Warning:
        return QMessageBox::Warning;
    case MessageKind::Information:
        return QMessageBox::Information;
    case MessageKind::Error:
        return QMessageBox::Critical;
    case MessageKind::Confirmation:
        return QMessageBox::Question;
    case MessageKind::Custom:
        break;
    }
    return QMessageBox::NoIcon;
}

// The fallback is the request's default button, or the lowest set button when the default is None;
// it is both the highlighted button and the answer when no box can be shown.
MessageButton showRealBox(const MessageRequest &request)
{
    const MessageButton fallback =
        request.defaultButton == MessageButton::None ? firstButton(request.buttons) : request.defaultButton;
    const QString caption = request.caption.isEmpty() ? applicationTitle() : request.caption;
    // qobject_cast gives null for a QCoreApplication or QGuiApplication and also when instance()
    // is null, so a console tool takes the standard error path.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(request.text));
        return fallback;
    }
    QMessageBox box(iconFor(request.kind), caption, request.text);
    // Adds one standard button for each set flag, in bit order.
    for (quint16 bit = 1; bit != 0 && bit <= 0x0800; bit <<= 1)
        if (request.buttons.testFlag(MessageButton(bit)))
            box.addButton(toQt(MessageButton(bit)));
    box.setDefaultButton(toQt(fallback));
    if (request.onTop)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // exec returns the StandardButton value of the pressed button, which is matched back to a
    // library button by scanning the bits again.
    const int result = box.exec();
    for (quint16 bit = 1; bit != 0 && bit <= 0x0800; bit <<= 1)
        if (toQt(MessageButton(bit)) == result)
            return MessageButton(bit);
    // When the result matches no bit, Cancel is reported if it was offered, otherwise the
    // fallback.
    return request.buttons.testFlag(MessageButton::Cancel) ? MessageButton::Cancel : fallback;
}

} // namespace

// An explicitly set title wins; otherwise the application name, or an empty string when no
// application object exists.
QString applicationTitle()
{
    QMutexLocker lock(&gHandlerMutex);
    if (!gApplicationTitle.isEmpty())
        return gApplicationTitle;
    return QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
}

void setApplicationTitle(const QString &title)
{
    QMutexLocker lock(&gHandlerMutex);
    gApplicationTitle = title;
}

// The handler is copied under the lock and called outside it, so a handler or showRealBox can call
// applicationTitle or setMessageHandler without deadlocking on the non-recursive mutex.
MessageButton showMessage(const MessageRequest &request)
{
    MessageHandler handler;
    {
        QMutexLocker lock(&gHandlerMutex);
        handler = gHandler;
    }
    return handler ? handler(request) : showRealBox(request);
}

void showError(const QString &text, const QString &caption)
{
    // Ok is the only button and the default; the answer is discarded.
    showMessage({MessageKind::Error, text, caption, MessageButton::Ok, MessageButton::Ok, false});
}

void showWarning(const QString &text, const QString &caption)
{
    showMessage({MessageKind::Warning, text, caption, MessageButton::Ok, MessageButton::Ok, false});
}

void showInformation(const QString &text, const QString &caption)
{
    showMessage({MessageKind::Information, text, caption, MessageButton::Ok, MessageButton::Ok, false});
}

// Without a widget application the default Yes is returned, so confirm yields true; a handler
// answering anything but Yes yields false.
bool confirm(const QString &text, const QString &caption)
{
    return showMessage({MessageKind::Confirmation, text, caption, MessageButton::Yes | MessageButton::No,
                        MessageButton::Yes, false}) == MessageButton::Yes;
}

MessageHandler setMessageHandler(MessageHandler handler)
{
    QMutexLocker lock(&gHandlerMutex);
    // The swap happens under the lock, so showMessage never copies a half-replaced handler.
    MessageHandler previous = std::move(gHandler);
    gHandler = std::move(handler);
    return previous;
}

MessageRecorder::MessageRecorder(MessageButton answer) : FAnswer(answer)
{
    // The lambda captures this, so it must not outlive the recorder; the destructor removes it and
    // copying is deleted so no second object shares the pointer.
    FPrevious = setMessageHandler([this](const MessageRequest &request) {
        FRequests.push_back(request);
        return FAnswer;
    });
}

MessageRecorder::~MessageRecorder()
{
    // Restores the handler current at construction, which undoes stacked recorders only when they
    // end in reverse order.
    setMessageHandler(std::move(FPrevious));
}

} // namespace kvt
