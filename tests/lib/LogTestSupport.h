#pragma once

// Shared pieces of the change-logging tests: the log table "m0LogQueue" and the patient table
// "msppp" in the test MariaDB, the rows the post-log queue wrote (decoded as a reader of the log
// table does), small log jobs, and waiting while the GUI thread serves the worker's events.

#include "lib/kvtLog.h"
#include "platform/data/ClientDataSet.h"
#include "platform/sql/UniConnection.h"

#include <functional>
#include <memory>
#include <vector>

namespace kvt::test {

// "m0LogQueue" with the ten columns the queue writes, a key and a column it leaves alone. The text
// columns are utf8mb4, so that the byte-per-character texts of "data" and "tables" keep every byte.
// extraDefinition is appended to the column list (a CHECK constraint, for instance).
void createLogTable(TUniConnection &connection, const QString &extraDefinition = QString());
// "msppp": id, patnr, mnr.
void createPatientTable(TUniConnection &connection);

struct LogRow
{
    QString data;
    QString tables;
    int userId = 0;
    TDateTime logDateTime = 0;
    TDateTime logInDateTime = 0;
    qint64 mnr = 0;
    QString pcName;
    QString osUserName;
    QString version;
    int action = 0;
};

// The rows of "m0LogQueue" in the order they were written.
std::vector<LogRow> logRows(TUniConnection &connection);

// The job's one-record table, read back from "data" as a reader of the log table does.
std::unique_ptr<TClientDataSet> decodeData(const QString &data);
// The 257-byte entries of "tables".
std::vector<TLogTable> decodeTables(const QString &tables);

// A job of one record {"nr": nr, "text": text} with the given kind and user.
std::unique_ptr<TLogJob> makeJob(TLogAction action, int nr, TLogUser *user, const QString &text = QString());

// Waits until done() holds (at most a minute, a guard against a hang), serving the worker's
// Synchronize calls meanwhile as the GUI thread does. done()'s last result.
bool waitUntil(const std::function<bool()> &done);

} // namespace kvt::test
