#pragma once

// The write-access check: five statements that prove a user may create, fill, read and drop a
// table in the connected database, in the dialect of the connection's provider. The connection
// dialog shows the steps and their marks; a command-line check can run the same steps.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TUniConnection;
class TUniProvider;
class QSqlDatabase;

namespace kvt::sql {

struct WriteCheckStep
{
    QString statement;
    QString routine; // what the step does, in German
};

// The marks of a step: before a run, after it succeeded, and after it or an earlier step failed.
inline const QString kWriteCheckNotRun = QStringLiteral("-");
inline const QString kWriteCheckOk = QStringLiteral("OK");
inline const QString kWriteCheckFailed = QStringLiteral("FAILED");

// The steps for an open connection of provider (the dialect may depend on the server behind db).
std::vector<WriteCheckStep> writeCheckSteps(const TUniProvider &provider, const QSqlDatabase &db);
// The steps for the open connection; raises EUniError when it is not open.
std::vector<WriteCheckStep> writeCheckSteps(const TUniConnection &connection);

struct WriteCheckRun
{
    QStringList marks; // one per step: kWriteCheckOk or kWriteCheckFailed
    QString failure;   // the message of the failing statement; empty when every step passed
    bool passed() const { return failure.isEmpty(); }
};

// Runs the steps in order through execute, which raises when a statement fails. The first failure
// ends the run: that step and every later one are marked failed and are not executed.
WriteCheckRun runWriteCheck(const std::vector<WriteCheckStep> &steps,
                            const std::function<void(const QString &statement)> &execute);

} // namespace kvt::sql
