#pragma once

// Small helpers shared by the sources of TKVTApolloTable; not part of the unit's interface.

#include "platform/rtl/DateTime.h"

#include <QDate>
#include <QString>

namespace kvtdb {

// The platform's path delimiter; the suite's texts show a backslash in its place.
inline const QString kPathDelimiter = QStringLiteral("/");

// The directory part of a file name with its trailing delimiter; empty when there is none.
inline QString extractFilePath(const QString &fileName)
{
    return fileName.left(fileName.lastIndexOf(kPathDelimiter) + 1);
}

inline QString extractFileName(const QString &fileName)
{
    return fileName.mid(fileName.lastIndexOf(kPathDelimiter) + 1);
}

inline QString withTrailingDelimiter(const QString &dir)
{
    return dir.endsWith(kPathDelimiter) ? dir : dir + kPathDelimiter;
}

// The file name without its last extension (the directory part stays).
inline QString withoutExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > fileName.lastIndexOf(kPathDelimiter) ? fileName.left(dot) : fileName;
}

inline bool holdsMoreThanBlanks(const QString &text)
{
    for (QChar ch : text)
        if (ch != u' ')
            return true;
    return false;
}

inline QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

// Only the letters a to z are raised, as the suite's field names expect.
inline QString asciiUpper(const QString &text)
{
    QString result = text;
    for (QChar &ch : result)
        if (ch >= u'a' && ch <= u'z')
            ch = QChar(ch.unicode() - (u'a' - u'A'));
    return result;
}

// True for a date-time before 01.01.1753 00:00, the first instant SQL Server's datetime holds.
// Compared by calendar date: the limit is a midnight, and a TDateTime before 1899 counts its time
// of day forward from a negative day, so the plain numbers do not order such values.
inline bool beforeDateLimit(TDateTime value)
{
    return dateTimeToQDate(value) < QDate(1753, 1, 1);
}

// Runs work, then restore; restore runs also when work fails, and then the work's error is the one
// raised.
template <typename Work, typename Restore> void runRestoring(Work work, Restore restore)
{
    try {
        work();
    } catch (...) {
        try {
            restore();
        } catch (...) {
            // the work's failure is the one to report
        }
        throw;
    }
    restore();
}

} // namespace kvtdb
