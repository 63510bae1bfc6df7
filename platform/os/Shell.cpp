/*
 * Starts programs and documents for callers. splitShellWords turns a parameter text into an
 * argument list, and commandToOpen turns a file into an awaitable command. startDetached and
 * openWithDesktop launch without waiting.
 */
#include "platform/os/Shell.h"

#include "platform/os/DesktopEntry.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

namespace kvt::os {

QStringList splitShellWords(const QString &text)
{
    QStringList words;
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('\\')) {
            if (i + 1 < text.size())
                word += text[++i];
        } else if (c == QLatin1Char('\'')) {
            // An unclosed quote takes the rest of the text. Setting i to the closing quote lets
            // the loop's ++i step past it; the double-quote loop below ends on the quote for the
            // same reason.
            const qsizetype end = text.indexOf(QLatin1Char('\''), i + 1);
            word += text.mid(i + 1, (end < 0 ? text.size() : end) - i - 1);
            i = end < 0 ? text.size() : end;
        } else if (c == QLatin1Char('"')) {
            for (++i; i < text.size() && text[i] != QLatin1Char('"'); ++i) {
                // A backslash before any other character stays, so "a\n" keeps both the backslash
                // and the n.
                if (text[i] == QLatin1Char('\\') && i + 1 < text.size() &&
                    QStringLiteral("$`\"\\").contains(text[i + 1]))
                    ++i;
                word += text[i];
            }
        } else {
            word += c;
        }
    }
    if (inWord)
        words << word;
    return words;
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

bool startDetached(const QString &program, const QStringList &arguments, const QString &workDir)
{
    return QProcess::startDetached(program, arguments, workDir);
}

bool openWithDesktop(const QString &fileOrUrl)
{
    // QDesktopServices needs a GUI application; without one the call returns false.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    // Text containing "://" is parsed as a URL, anything else as a local path.
    const QUrl url =
        fileOrUrl.contains(QLatin1String("://")) ? QUrl(fileOrUrl) : QUrl::fromLocalFile(fileOrUrl);
    return QDesktopServices::openUrl(url);
}

std::optional<QStringList> commandToOpen(const QString &file, const QStringList &arguments)
{
    if (isExecutableFile(file))
        return QStringList{QFileInfo(file).absoluteFilePath()} + arguments;
    return defaultApplicationCommand(file);
}

} // namespace kvt::os
