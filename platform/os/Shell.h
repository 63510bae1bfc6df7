#pragma once

// Opening files the way a desktop does: executables run, documents and URLs go to the desktop's
// default application.

#include <QString>
#include <QStringList>

#include <optional>

namespace kvt::os {

// Splits a parameter text into arguments the way a POSIX shell splits words: blanks separate,
// '...' is literal, "..." groups (a backslash there escapes only $ ` " and itself), a backslash
// outside quotes escapes the next character. Nothing is expanded (no variables, no globbing).
QStringList splitShellWords(const QString &text);

// True for a regular file with execute permission.
bool isExecutableFile(const QString &path);

// Starts a program without waiting for it; false when it could not be started.
bool startDetached(const QString &program, const QStringList &arguments, const QString &workDir = QString());

// Opens a file (or a URL such as https://...) with the desktop's default application
// (QDesktopServices, which uses xdg-open on this desktop). Needs a GUI application.
bool openWithDesktop(const QString &fileOrUrl);

// The command that runs the file and can be awaited: an executable with its arguments, a document
// with its default application from the desktop database (arguments are then not passed, as the
// shell does not pass them to a document). Empty when there is none.
std::optional<QStringList> commandToOpen(const QString &file, const QStringList &arguments);

} // namespace kvt::os
