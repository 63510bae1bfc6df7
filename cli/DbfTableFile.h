#pragma once

// DBF tables as the kvt dbf commands open them: through the library's TKVTApolloTable, never
// logged, read-only for the commands that only read and exclusively for those that rewrite the
// table (refused with exit code 8 while another program has it open). Enciphered tables take the
// table password from --passphrase-file or KVT_PASSWORD, otherwise the suite's own; a password
// that does not fit is named before any record is read.

#include "cli/Command.h"
#include "platform/dbf/DbfFormat.h"

#include <QString>

#include <memory>

class TKVTApolloTable;

namespace kvt::dbf {
class DbfTable;
}

namespace kvt::cli {

// The table file as it lies on disk, its header read by the engine's own parser.
struct TableFile
{
    QString fileName; // absolute
    qint64 size = 0;
    kvt::dbf::DbfHeader header;
};

enum class TableAccess : quint8
{
    Read,      // read-only; other programs may keep it open and write
    Exclusive, // for rewrites; nobody else may have it open
};

// "--passphrase-file PFAD": the table password of enciphered tables.
OptionSpec tablePasswordOption();

// Raises a German error for a missing file or one that is no DBF table.
TableFile inspectTableFile(const QString &name);

// Opens the table for the call (sets the process's table password first when the call names one).
std::unique_ptr<TKVTApolloTable> openTable(const Invocation &call, const TableFile &file, TableAccess access);

// The engine alone on the table, read-only, keyed with the table password as the library keys it.
std::unique_ptr<kvt::dbf::DbfTable> openTableEngine(const Invocation &call, const TableFile &file);

} // namespace kvt::cli
