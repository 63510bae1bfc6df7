/*
 * Pairs the statements the provider gives for the write-access check with German step
 * descriptions, then runs those steps through a caller's executor. Execution stops at the first
 * failing step.
 */
#include "platform/sql/WriteCheck.h"

#include "platform/rtl/Exceptions.h"
#include "platform/sql/UniConnection.h"
#include "platform/sql/UniProvider.h"

namespace kvt::sql {

std::vector<WriteCheckStep> writeCheckSteps(const TUniProvider &provider, const QSqlDatabase &db)
{
    const QString drop = QStringLiteral("Lösche ggf. vorhande Testtabelle");
    // The drop description appears both first and last: the first step clears a leftover table,
    // and the last removes the test table.
    const QString routines[] = {drop, QStringLiteral("Tabellenerzeugung"),
                                QStringLiteral("Einfügen eines Testeintrages"),
                                QStringLiteral("Abfrage auf Testtabelle"), drop};
    const QStringList statements = provider.writeCheckStatements(db);
    std::vector<WriteCheckStep> steps;
    // Steps stop at the shorter of the two lists, so statements beyond the five descriptions are
    // dropped.
    for (qsizetype i = 0; i < statements.size() && i < qsizetype(std::size(routines)); ++i)
        steps.push_back({statements.at(i), routines[i]});
    return steps;
}

std::vector<WriteCheckStep> writeCheckSteps(const TUniConnection &connection)
{
    return writeCheckSteps(connection.provider(), connection.database());
}

WriteCheckRun runWriteCheck(const std::vector<WriteCheckStep> &steps,
                            const std::function<void(const QString &statement)> &execute)
{
    WriteCheckRun run;
    for (const WriteCheckStep &step : steps) {
        if (!run.passed()) {
            run.marks << kWriteCheckFailed;
            continue;
        }
        try {
            execute(step.statement);
            run.marks << kWriteCheckOk;
        } catch (const std::exception &error) {
            run.failure = messageOf(error);
            // An empty failure text would make passed() true, so a fallback message keeps the
            // failure recorded.
            if (run.failure.isEmpty())
                run.failure = QStringLiteral("Unbekannter Fehler");
            run.marks << kWriteCheckFailed;
        }
    }
    return run;
}

} // namespace kvt::sql
