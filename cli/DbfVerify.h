#pragma once

// The read-through check of kvt dbf verify: the table file against its header, every record with
// every value and memo, and the index file's tags against the records. It reads only; what it
// finds is reported, nothing is repaired.

#include "cli/DbfTableFile.h"

#include <QString>

#include <functional>
#include <vector>

namespace kvt::dbf {
class DbfTable;
}

namespace kvt::cli {

struct Finding
{
    QString where; // "Datei", "Datensatz 7, Feld NOTIZ", "Indexmarke NAME" ...
    QString what;
};

struct VerifyReport
{
    std::vector<Finding> damage;
    std::vector<Finding> notes; // worth knowing, no damage
    quint32 records = 0;
    quint32 memos = 0; // memos read
    int tags = 0;      // index tags compared
};

// The engine itself, not the data set, reads the table: the data set decodes a whole record when it
// stands on it, so a broken memo would end the check at the first record that has one.
// progress(done, total) after each record.
VerifyReport verifyTable(kvt::dbf::DbfTable &engine, const TableFile &file,
                         const std::function<void(qint64, qint64)> &progress);

} // namespace kvt::cli
