#include "cli/Console.h"

#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace kvt::cli {

namespace {

void write(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// The terminal's settings while echo is off, for the signal handler that puts them back when the
// user interrupts the prompt; otherwise the shell would stay without echo.
termios gSavedTerminal{};

void restoreTerminalAndRaise(int signalNumber)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

class EchoOff
{
public:
    EchoOff()
    {
        if (tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0)
            return;
        termios silent = gSavedTerminal;
        silent.c_lflag &= ~tcflag_t(ECHO);
        previousInt = std::signal(SIGINT, restoreTerminalAndRaise);
        previousTerm = std::signal(SIGTERM, restoreTerminalAndRaise);
        active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0;
    }
    ~EchoOff()
    {
        if (active)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
        if (previousInt != SIG_ERR)
            std::signal(SIGINT, previousInt);
        if (previousTerm != SIG_ERR)
            std::signal(SIGTERM, previousTerm);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    bool active = false;
    void (*previousInt)(int) = SIG_ERR;
    void (*previousTerm)(int) = SIG_ERR;
};

bool readLineFromDescriptor(QByteArray &line)
{
    line.clear();
    bool readAny = false;
    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == '\n')
            return readAny || got > 0;
        line.append(byte);
        readAny = true;
    }
}

} // namespace

void writeOut(const QString &text)
{
    write(stdout, text);
}

void writeErr(const QString &text)
{
    write(stderr, text);
    std::fflush(stderr);
}

bool flushOut()
{
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

bool inputIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

bool readInputLine(const QString &prompt, QString &line)
{
    QByteArray bytes;
    bool gotLine = false;
    if (inputIsTerminal()) {
        // Echo goes off before the prompt shows, so nothing typed after it ever appears.
        const EchoOff echoOff;
        writeErr(prompt);
        gotLine = readLineFromDescriptor(bytes);
        writeErr(QStringLiteral("\n"));
    } else {
        gotLine = readLineFromDescriptor(bytes);
    }
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    line = QString::fromUtf8(bytes);
    return gotLine;
}

QString readSecretFile(const QString &fileName, const QString &what)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        throw Exception(QStringLiteral("Die %1 \"%2\" gibt es nicht.").arg(what, fileName));
    // Pipes are welcome ("--passphrase-file <(pass show x)"), folders are not.
    if (info.isDir())
        throw Exception(QStringLiteral("Die %1 \"%2\" ist ein Ordner.").arg(what, fileName));
    const QByteArray bytes = kvt::readFileBytes(fileName);
    const kvt::DecodedText decoded = kvt::decodeText(bytes);
    // Without a byte-order mark the file is what a shell or an editor here writes: UTF-8.
    const QString text = decoded.bomLength > 0 ? decoded.text : QString::fromUtf8(bytes);
    const QStringList lines = kvt::splitLines(text);
    if (lines.isEmpty() || lines.first().isEmpty())
        throw Exception(QStringLiteral("Die erste Zeile der %1 \"%2\" ist leer.").arg(what, fileName));
    return lines.first();
}

} // namespace kvt::cli
