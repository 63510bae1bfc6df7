/*
 * Lists folder entries filtered by case-insensitive wildcard masks, and splits paths into folder
 * and last component. listDirectory reads every entry, hidden and system ones included, keeps
 * those that matchesMask accepts and sorts them itself. matchesMask handles the special masks and
 * hands the rest to a backtracking matcher on case-folded text.
 */
#include "platform/os/DirListing.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kvt::os {

bool hasWildcards(const QString &mask)
{
    return mask.contains(QLatin1Char('*')) || mask.contains(QLatin1Char('?'));
}

namespace {

// Classic backtracking wildcard match on case-folded texts.
bool wildcardMatch(const QString &name, const QString &mask)
{
    // starMask and starName remember the last '*' and the place in the name where its match began.
    // On a mismatch the star takes one more character and matching resumes after it, so "a.b.txt"
    // against "*.txt" retries until the star covers "a.b".
    qsizetype n = 0, m = 0, starMask = -1, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == QLatin1Char('?') || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            starMask = m++;
            starName = n;
        } else if (starMask >= 0) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left at the end of the mask match the empty rest, so "abc" matches "abc*".
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

} // namespace

bool matchesMask(const QString &name, const QString &mask)
{
    // An empty mask and "*.*" both accept every name, including names without a dot.
    if (mask.isEmpty() || mask == QLatin1String("*.*"))
        return true;
    const QString folded = name.toCaseFolded();
    const QString foldedMask = mask.toCaseFolded();
    if (!foldedMask.endsWith(QLatin1Char('.')))
        return wildcardMatch(folded, foldedMask);
    // A trailing dot stands for "no extension": it is dropped, and a star before it takes no dot, so
    // that "*." matches exactly the names without one.
    const QString stem = foldedMask.chopped(1);
    if (!stem.endsWith(QLatin1Char('*')))
        return wildcardMatch(folded, stem);
    const QString head = stem.chopped(1);
    // The head must match a prefix that reaches past the last dot, so the star covers only text
    // without a dot. "*." has an empty head, which only the empty prefix matches, and that prefix
    // is tried only when the name has no dot. "a*." accepts "abc" but not "ab.c".
    for (qsizetype end = folded.lastIndexOf(QLatin1Char('.')) + 1; end <= folded.size(); ++end) {
        if (wildcardMatch(folded.left(end), head))
            return true;
    }
    return false;
}

std::optional<std::vector<DirEntry>> listDirectory(const QString &dir, const QString &mask)
{
    const QFileInfo info(dir);
    // A missing folder and an unreadable one both give an empty optional, unlike an empty folder.
    if (!info.isDir() || !info.isReadable())
        return std::nullopt;
    const QDir folder(dir);
    const QFileInfoList entries = folder.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::vector<DirEntry> result;
    for (const QFileInfo &entry : entries) {
        if (matchesMask(entry.fileName(), mask))
            result.push_back({entry.fileName(), entry.isDir(), entry.isSymLink()});
    }
    std::sort(result.begin(), result.end(), [](const DirEntry &a, const DirEntry &b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        // The case-sensitive tie-break fixes an order for names that differ only in case: "README"
        // comes before "Readme".
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return result;
}

QString folderPart(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "file.txt" gives ".", "/file" gives "/", and for a path ending in a slash lastComponent
    // returns the empty text.
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace kvt::os
