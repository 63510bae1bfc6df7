/*
 * Supplies the helpers of the change-logging tests that use the test MariaDB. createLogTable and
 * createPatientTable rebuild their tables from scratch. logRows reads every log row back in id
 * order into a LogRow. decodeData and decodeTables turn the byte-per-character texts of the "data"
 * and "tables" columns back into a data set and a list of table entries. makeJob builds a
 * one-record job for the queue to write, and waitUntil polls done() while serving the worker's
 * Synchronize calls.
 */
#include "tests/lib/LogTestSupport.h"

#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Thread.h"
#include "platform/sql/UniQuery.h"

#include <cstring>

namespace kvt::test {

// CREATE OR REPLACE drops whatever an earlier test left, so each test starts with an empty table.
// A non-empty extraDefinition is joined with a leading comma after logState, inside the column
// list: "CHECK (logAction < 9)" gives "... DEFAULT 0, CHECK (logAction < 9))", while an empty one
// adds nothing.
void createLogTable(TUniConnection &connection, const QString &extraDefinition)
{
    connection.ExecSQL(
        QStringLiteral("CREATE OR REPLACE TABLE m0LogQueue (id INT AUTO_INCREMENT PRIMARY KEY, "
                       "data LONGTEXT, tables LONGTEXT, logTVXUserId INT, logDateTime DATETIME(3), "
                       "logTVXLogInDateTime DATETIME(3), logMNr INT UNSIGNED, logPcName VARCHAR(50), "
                       "logOsUserName VARCHAR(260), logTVXVersion VARCHAR(50), logAction TINYINT, "
                       "logState INT NOT NULL DEFAULT 0%1) CHARACTER SET utf8mb4 ENGINE=InnoDB")
            .arg(extraDefinition.isEmpty() ? QString() : QStringLiteral(", ") + extraDefinition));
}

// Also replaced on every call, so rows from an earlier test never show up.
void createPatientTable(TUniConnection &connection)
{
    connection.ExecSQL(QStringLiteral("CREATE OR REPLACE TABLE msppp (id INT PRIMARY KEY, patnr VARCHAR(20), "
                                      "mnr INT) CHARACTER SET utf8mb4 ENGINE=InnoDB"));
}

// id is AUTO_INCREMENT, so ordering by it gives the rows in the order they were inserted. The id
// and logState columns are not read into LogRow.
std::vector<LogRow> logRows(TUniConnection &connection)
{
    TUniQuery query;
    query.setConnection(&connection);
    query.SQL().setText(QStringLiteral("SELECT * FROM m0LogQueue ORDER BY id"));
    query.Execute();
    std::vector<LogRow> rows;
    for (query.First(); !query.Eof(); query.Next()) {
        LogRow row;
        row.data = query.FieldByName(QStringLiteral("data"))->AsString();
        row.tables = query.FieldByName(QStringLiteral("tables"))->AsString();
        row.userId = query.FieldByName(QStringLiteral("logTVXUserId"))->AsInteger();
        row.logDateTime = query.FieldByName(QStringLiteral("logDateTime"))->AsDateTime();
        row.logInDateTime = query.FieldByName(QStringLiteral("logTVXLogInDateTime"))->AsDateTime();
        // logMNr is INT UNSIGNED, so it is read as a large int into qint64, which keeps values
        // above the signed 32-bit range.
        row.mnr = query.FieldByName(QStringLiteral("logMNr"))->AsLargeInt();
        row.pcName = query.FieldByName(QStringLiteral("logPcName"))->AsString();
        row.osUserName = query.FieldByName(QStringLiteral("logOsUserName"))->AsString();
        row.version = query.FieldByName(QStringLiteral("logTVXVersion"))->AsString();
        row.action = query.FieldByName(QStringLiteral("logAction"))->AsInteger();
        rows.push_back(row);
    }
    return rows;
}

std::unique_ptr<TClientDataSet> decodeData(const QString &data)
{
    auto table = std::make_unique<TClientDataSet>();
    table->setData(kvt::rawTextToBytes(data));
    return table;
}

std::vector<TLogTable> decodeTables(const QString &tables)
{
    const QByteArray bytes = kvt::rawTextToBytes(tables);
    // The integer division drops a trailing partial entry. For example, 514 bytes give two entries
    // of 257 bytes, and so would 520 bytes.
    std::vector<TLogTable> entries(size_t(bytes.size()) / sizeof(TLogTable));
    // memcpy runs only when there is at least one whole entry, so an empty text returns an empty
    // vector without touching the bytes.
    if (!entries.empty())
        std::memcpy(entries.data(), bytes.constData(), entries.size() * sizeof(TLogTable));
    return entries;
}

// The record table lives only in this function. The tests read the job's own copy back through
// job.Data(), so the job is still used after record goes out of scope. The table entry "job.dbf"
// is marked as changed.
std::unique_ptr<TLogJob> makeJob(TLogAction action, int nr, TLogUser *user, const QString &text)
{
    TClientDataSet record;
    record.FieldDefs().Add(QStringLiteral("nr"), TFieldType::ftInteger);
    record.FieldDefs().Add(QStringLiteral("text"), TFieldType::ftString, 40);
    record.CreateDataSet();
    record.AppendRecord({nr, text});
    auto job = std::make_unique<TLogJob>();
    job->setData(&record, action);
    job->setUserReference(user);
    job->addTable(QStringLiteral("job.dbf"), true);
    return job;
}

bool waitUntil(const std::function<bool()> &done)
{
    // The 60000 ms limit is the one-minute guard; the result is whatever done() returned last.
    return waitServingSynchronize(done, 60000);
}

} // namespace kvt::test
