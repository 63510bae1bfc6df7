#pragma once

// Folder listings in the form the library expects of the file system: every entry (hidden ones
// included) in name order, names compared without regard to case, masks with the wildcards * and ?
// matched without regard to case.

#include <QString>

#include <optional>
#include <vector>

namespace kvt::os {

struct DirEntry
{
    QString name;
    bool isDir = false;  // a folder, or a link to one
    bool isLink = false; // a symbolic link; recursive walks do not follow linked folders (no cycles)
};

// True when mask holds * or ?.
bool hasWildcards(const QString &mask);

// Wildcard match of a single name, case-insensitive; "*.*" matches every name, also one without a dot;
// a mask ending in a dot matches names without an extension ("*." those without any dot).
bool matchesMask(const QString &name, const QString &mask);

// The entries of dir (without "." and "..") whose names match mask, sorted by name (case-insensitive,
// then case-sensitive). Symbolic links count as what they point to. Empty optional when the folder
// does not exist or cannot be read.
std::optional<std::vector<DirEntry>> listDirectory(const QString &dir,
                                                   const QString &mask = QStringLiteral("*"));

// The folder part and the last component of a path ("/a/b/*.txt" -> "/a/b", "*.txt").
QString folderPart(const QString &path);
QString lastComponent(const QString &path);

} // namespace kvt::os
