/*
 * Writes launcher files as desktop entries and finds the command that opens a document with its
 * default application. launcherText quotes each argument with quoteExecArgument and then
 * string-escapes the whole Exec line. Reading goes the other way: desktopEntryValue unescapes a
 * raw value, and expandExec splits it and fills in the file. defaultApplicationCommand tries the
 * file's MIME type and then its ancestors, each through the mimeapps.list files of the config and
 * data folders and then mimeinfo.cache, and the first listed desktop file that exists wins. Folder
 * lists come from the XDG environment variables, with their standard defaults.
 */
#include "platform/os/DesktopEntry.h"

#include "platform/os/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

#include <algorithm>

namespace kvt::os {

namespace {

// Escapes of the string and localestring types of desktop entries.
QString escapeString(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        // Only backslash, newline, tab and carriage return are escaped, so a multi-line value
        // stays on one line of the file; spaces are written as they are, never as \s.
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QString unescapeString(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Any escaped character other than s, n, t and r stands for itself, so "\;" gives ";".
        const QChar next = value[++i];
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else
            out += next;
    }
    return out;
}

QString envOr(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    // An unset variable and an empty one both fall back to the default.
    return value.isEmpty() ? fallback : value;
}

QStringList configDirs()
{
    // The user's folder comes first, so its entries are consulted before the system-wide ones.
    QStringList dirs{envOr("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"))};
    dirs += envOr("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return dirs;
}

QStringList applicationDirs()
{
    QStringList dirs{envOr("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"))};
    dirs += envOr("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"))
                .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Each XDG data folder holds desktop files and mimeapps.list in its applications subfolder.
    for (QString &dir : dirs)
        dir += QStringLiteral("/applications");
    return dirs;
}

// The value of key in [group] of an INI-like desktop file, raw (no escapes resolved).
QString rawValue(const QString &file, const QString &group, const QString &key)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool inGroup = false;
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    for (const QString &line : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // Any bracketed line switches the group; only lines after "[group]" and before the next
        // header are searched.
        if (trimmed.startsWith(QLatin1Char('['))) {
            inGroup = trimmed == header;
            continue;
        }
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        // eq > 0 skips lines that have no key. Keys compare exactly, so a localized "Name[de]"
        // does not match "Name", and the first match wins.
        if (inGroup && eq > 0 && trimmed.left(eq).trimmed() == key)
            return trimmed.mid(eq + 1).trimmed();
    }
    return QString();
}

QString desktopFileOf(const QString &id)
{
    for (const QString &dir : applicationDirs()) {
        const QString path = dir + QLatin1Char('/') + id;
        // The id is used directly as a file name in each applications folder, and the first folder
        // that holds it wins.
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QString firstInstalled(const QString &ids)
{
    // Values list ids separated by ';', usually with a trailing one: "a.desktop;b.desktop;" looks
    // for a.desktop in all folders before trying b.desktop.
    for (const QString &id : ids.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString file = desktopFileOf(id.trimmed());
        if (!file.isEmpty())
            return file;
    }
    return QString();
}

QString lookup(const QString &mimeType)
{
    QStringList lists;
    for (const QString &dir : configDirs())
        lists << dir + QStringLiteral("/mimeapps.list");
    for (const QString &dir : applicationDirs())
        lists << dir + QStringLiteral("/mimeapps.list");
    // Every mimeapps.list is tried before any mimeinfo.cache, so a configured default beats the
    // cache's list of capable applications; a missing file reads as an empty value.
    for (const QString &list : lists) {
        const QString file = firstInstalled(rawValue(list, QStringLiteral("Default Applications"), mimeType));
        if (!file.isEmpty())
            return file;
    }
    for (const QString &dir : applicationDirs()) {
        const QString file = firstInstalled(
            rawValue(dir + QStringLiteral("/mimeinfo.cache"), QStringLiteral("MIME Cache"), mimeType));
        if (!file.isEmpty())
            return file;
    }
    return QString();
}

} // namespace

QString launcherFileName(const QString &shortcutName)
{
    QString name = shortcutName;
    // "Editor.LNK" becomes "Editor.desktop", "Editor" gains ".desktop", and "Editor.desktop" stays
    // unchanged; the ".desktop" check is case-sensitive.
    if (name.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive))
        name.chop(4);
    if (!name.endsWith(QLatin1String(".desktop")))
        name += QStringLiteral(".desktop");
    return name;
}

QString quoteExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted too, so that it does not vanish when the Exec line is split.
    const bool needsQuotes = argument.isEmpty() || std::any_of(argument.begin(), argument.end(),
                                                               [](QChar c) { return reserved.contains(c); });
    QString out = argument;
    // "%" is doubled in every argument, quoted or not, so "50%" reaches the program as "50%" and
    // is not read as a field code.
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (!needsQuotes)
        return out;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : out) {
        // Inside double quotes only these four characters need a backslash, so a"b becomes "a\"b".
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

QByteArray launcherText(const LauncherEntry &launcher)
{
    QString exec = quoteExecArgument(launcher.target);
    // The target comes first; the argument text is split like a shell line, and each word is
    // quoted on its own.
    for (const QString &argument : splitShellWords(launcher.arguments))
        exec += QLatin1Char(' ') + quoteExecArgument(argument);
    // The Exec line gets string escaping on top of its quoting, so the backslash in "a\"b" is
    // written doubled.
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + escapeString(launcher.name) +
                   QStringLiteral("\nExec=") + escapeString(exec) + QLatin1Char('\n');
    // The Path and Icon lines are written only when they are set.
    if (!launcher.workDir.isEmpty())
        text += QStringLiteral("Path=") + escapeString(launcher.workDir) + QLatin1Char('\n');
    if (!launcher.icon.isEmpty())
        text += QStringLiteral("Icon=") + escapeString(launcher.icon) + QLatin1Char('\n');
    return text.toUtf8();
}

QStringList expandExec(const QString &exec, const QString &file)
{
    // Split: blanks separate, double quotes group, inside quotes a backslash escapes the next character.
    QStringList words;
    QString word;
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        // Inside quotes a backslash takes the next character literally; a backslash that is the
        // last character of the line is kept.
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                word += exec[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                word += c;
        } else if (c == QLatin1Char('"')) {
            // Setting inWord here keeps "" as an empty argument instead of dropping it.
            quoted = inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;

    QStringList result;
    bool fileUsed = false;
    for (const QString &w : words) {
        // Field codes are recognised only as whole words: "viewer --new %f" with "/tmp/a b.pdf"
        // gives viewer, --new and /tmp/a b.pdf.
        if (w == QLatin1String("%f") || w == QLatin1String("%F")) {
            result << file;
            fileUsed = true;
            continue;
        }
        if (w == QLatin1String("%u") || w == QLatin1String("%U")) {
            result << QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
            fileUsed = true;
            continue;
        }
        if (w == QLatin1String("%i") || w == QLatin1String("%c") || w == QLatin1String("%k"))
            continue;
        QString expanded;
        for (qsizetype i = 0; i < w.size(); ++i) {
            // A lone "%" at the end of a word has no code after it and is kept.
            if (w[i] == QLatin1Char('%') && i + 1 < w.size()) {
                if (w[++i] == QLatin1Char('%'))
                    expanded += QLatin1Char('%');
                continue; // other codes inside a word are dropped
            }
            expanded += w[i];
        }
        result << expanded;
    }
    // When the line has no file code, as in "viewer", the file is appended. An empty Exec stays
    // empty, so the caller can tell that there is no command.
    if (!fileUsed && !result.isEmpty())
        result << file;
    return result;
}

QString desktopEntryValue(const QString &desktopFile, const QString &key)
{
    return unescapeString(rawValue(desktopFile, QStringLiteral("Desktop Entry"), key));
}

QString defaultApplicationFile(const QString &mimeType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    // The exact type is tried first, then its ancestors. Each type is searched through every list
    // before the next type is tried, so an exact entry in a system list beats a parent type in the
    // user's list.
    QStringList candidates{mimeType};
    if (type.isValid())
        candidates += type.allAncestors();
    for (const QString &candidate : candidates) {
        const QString file = lookup(candidate);
        if (!file.isEmpty())
            return file;
    }
    return QString();
}

std::optional<QStringList> defaultApplicationCommand(const QString &file)
{
    const QString mimeType = QMimeDatabase().mimeTypeForFile(file).name();
    const QString desktopFile = defaultApplicationFile(mimeType);
    if (desktopFile.isEmpty())
        return std::nullopt;
    const QStringList command = expandExec(desktopEntryValue(desktopFile, QStringLiteral("Exec")), file);
    // This also gives nullopt when the desktop file has no Exec key, since an empty value expands
    // to nothing.
    if (command.isEmpty())
        return std::nullopt;
    return command;
}

} // namespace kvt::os
