#pragma once

// freedesktop.org desktop entries: launchers made in place of Windows shortcuts, and the default
// application of a document from the desktop database (mimeapps.list, mimeinfo.cache).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kvt::os {

struct LauncherEntry
{
    QString name;      // shown name
    QString target;    // program to start
    QString arguments; // command-line text, split the way a shell splits it
    QString workDir;   // may be empty
    QString icon;      // file or theme icon name, may be empty
};

// The launcher's file name: ".lnk" is replaced by ".desktop", which is added when missing.
QString launcherFileName(const QString &shortcutName);

// The text of an application launcher (Type=Application) that desktop-file-validate accepts.
QByteArray launcherText(const LauncherEntry &launcher);

// Quotes one argument for an Exec key (before the key's own string escaping).
QString quoteExecArgument(const QString &argument);

// Splits an Exec value (already unescaped as a string) into arguments and replaces the field codes
// by the file (%f %F: path, %u %U: file URL); %i %c %k and deprecated codes are dropped, %% is "%".
// Without a file field code the file is appended.
QStringList expandExec(const QString &exec, const QString &file);

// Reads the value of a key of the [Desktop Entry] group, with string escapes resolved.
QString desktopEntryValue(const QString &desktopFile, const QString &key);

// The desktop file of the default application for the MIME type (or one of its parents), looked
// up in mimeapps.list of the XDG config and data folders and then in mimeinfo.cache.
QString defaultApplicationFile(const QString &mimeType);

// The command (program and arguments) that opens the file with its default application.
std::optional<QStringList> defaultApplicationCommand(const QString &file);

} // namespace kvt::os
