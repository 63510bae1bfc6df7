/*
 * Implements a data set over one statement. TUniQuery runs its SQL through the connection, reads
 * rows on demand from a RowSource into FRows, and writes edits back to a single base table with
 * generated UPDATE, INSERT and DELETE statements keyed by its primary key. Execute and Open both
 * go through runWithParams, which binds the ':name' values and uses a server-side MariaDB cursor
 * when the connection has a MySQL handle, and a Qt query otherwise. FRows holds the fetched rows
 * first, up to FFetchEnd, followed by rows the user appended; FCursor indexes FRows. Pessimistic
 * edits lock the row in their own transaction, while optimistic ones read the row again and
 * compare it before writing.
 */
#include "platform/sql/UniQuery.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/DecimalText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sql/BindValue.h"
#include "platform/sql/MySqlCursor.h"
#include "platform/sql/ProviderOptions.h"
#include "platform/sql/RowSource.h"
#include "platform/sql/UniProvider.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlIndex>

using kvt::sql::ResultColumn;
using kvt::sql::RowSource;

namespace {

bool isTrue(const QString &text)
{
    // 'True' in any case, or '1', counts as true; anything else, including an empty option, is
    // false.
    return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

// Position of the first top-level FROM of a select (outside parentheses and quotes); -1 when none.
qsizetype topLevelFrom(const QString &sql)
{
    int depth = 0;
    QChar quote;
    // A quote character ends the literal it opened, and a doubled quote simply reopens it, so the
    // scan stays in step. "from" must stand as a whole word at depth 0: 'select a, (select b from
    // t) from u' returns the position of the second from, and 'fromage' never matches.
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar ch = sql[i];
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
            continue;
        }
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"') || ch == QLatin1Char('`'))
            quote = ch;
        else if (ch == QLatin1Char('('))
            ++depth;
        else if (ch == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && (i == 0 || !sql[i - 1].isLetterOrNumber()) &&
                 sql.mid(i, 4).compare(QLatin1String("from"), Qt::CaseInsensitive) == 0 &&
                 (i + 4 >= sql.size() || !sql[i + 4].isLetterOrNumber()))
            return i;
    }
    return -1;
}

// The name a result column's table has in the statement: its alias, or the table itself.
QString tableReference(const ResultColumn &column)
{
    return column.table.isEmpty() ? column.baseTable : column.table;
}

// Whether two values of a column are the same in the column's own precision.
bool sameValue(const ResultColumn &column, const QVariant &a, const QVariant &b)
{
    // Two missing values are equal, and a missing value never equals a present one.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    // Decimals arrive as text (see newQuery), so they are compared with compareDecimal on their
    // text form.
    if (isBcdFieldType(column.type))
        return kvt::compareDecimal(a.toString(), b.toString()) == 0;
    // Single-precision floats are compared after rounding both values to float, so a value read
    // back as double still matches the row as it was opened.
    if (column.singlePrecision && isFloatFieldType(column.type))
        return float(a.toDouble()) == float(b.toDouble());
    return a == b;
}

std::unique_ptr<QSqlQuery> newQuery(const QSqlDatabase &database)
{
    auto query = std::make_unique<QSqlQuery>(database);
    // Forward-only: rows are read once, in order, and Qt does not have to keep them for scrolling
    // back.
    query->setForwardOnly(true);
    // DECIMAL values arrive as text, so that no digit is lost on the way.
    query->setNumericalPrecisionPolicy(QSql::HighPrecision);
    return query;
}

} // namespace

QString kvt::sql::recordChangedMessage()
{
    return QStringLiteral("Der Datensatz wurde inzwischen von einem anderen Benutzer geändert oder gelöscht");
}

TUniQuery::TUniQuery(QObject *owner) : TDataSet(owner)
{
    FRefreshOptions = {};
    // Any change of the SQL text closes the data set, drops a result Execute prepared, marks the
    // field definitions as stale, and rebuilds the parameters from the new text while keeping the
    // values of names that stay.
    FSQL.setOnChange([this](QObject *) {
        if (Active())
            Close();
        FPendingResult.reset();
        FieldDefs().setUpdated(false);
        FParams.setNames(kvt::sql::parseParameters(statementText()).occurrences);
    });
}

TUniQuery::~TUniQuery()
{
    try {
        Close();
    } catch (...) {
        // Closing releases locks; a failure there must not escape a destructor.
    }
    // Unregistering means the connection no longer calls back into this destroyed query.
    if (FConnection)
        FConnection->unregisterClient(this);
}

void TUniQuery::setConnection(TUniConnection *value)
{
    if (value == FConnection)
        return;
    // The query is closed before switching, so its results and any lock transaction are released
    // on the old connection.
    Close();
    if (FConnection)
        FConnection->unregisterClient(this);
    FConnection = value;
    if (FConnection)
        FConnection->registerClient(this);
}

void TUniQuery::connectionClosing(TUniConnection &)
{
    Close();
}

void TUniQuery::connectionDestroyed(TUniConnection &)
{
    // The state tied to the connection is discarded without a Close through it. FConnection
    // becomes null, so a later connection() raises EDatabaseError.
    FResult.reset();
    FGenerated.clear();
    FWrites.clear();
    FReads.clear();
    FPendingResult.reset();
    FConnection = nullptr;
}

TUniConnection &TUniQuery::connection() const
{
    if (!FConnection)
        throw EDatabaseError(QStringLiteral("Der Abfrage ist keine Verbindung zugeordnet"));
    // Connects on demand, so any statement or field description opens a closed connection.
    if (!FConnection->Connected())
        FConnection->Connect();
    return *FConnection;
}

QString TUniQuery::statementText() const
{
    return FSQL.Text().trimmed();
}

std::unique_ptr<QSqlQuery> TUniQuery::run(const QString &sql, const QVariantList &values) const
{
    TUniConnection &conn = connection();
    auto query = newQuery(conn.database());
    bool ok = false;
    // Without values the statement runs unprepared. With values it is prepared, and the values are
    // bound by position in the order given.
    if (values.isEmpty()) {
        ok = query->exec(sql);
    } else {
        ok = query->prepare(sql);
        if (ok) {
            for (const QVariant &value : values)
                query->addBindValue(kvt::sql::qtBindable(value));
            ok = query->exec();
        }
    }
    if (!ok)
        throw conn.provider().makeError(query->lastError());
    return query;
}

QSqlQuery &TUniQuery::runGenerated(const QString &sql, const QVariantList &values)
{
    TUniConnection &conn = connection();
    // Prepared queries are cached per SQL text in FGenerated, so writes and reads of the same
    // shape reuse one prepared query until InternalClose.
    std::unique_ptr<QSqlQuery> &query = FGenerated[sql];
    if (!query) {
        query = newQuery(conn.database());
        if (!query->prepare(sql)) {
            // The error is built before erase, because erase destroys the query whose lastError it
            // reads; removing the failed entry lets the next call prepare again.
            const EUniError error = conn.provider().makeError(query->lastError());
            FGenerated.erase(sql);
            throw error;
        }
    }
    // Binding by position overwrites the values of the previous run of the cached query.
    for (int i = 0; i < values.size(); ++i)
        query->bindValue(i, kvt::sql::qtBindable(values.at(i)));
    if (!query->exec())
        throw conn.provider().makeError(query->lastError());
    return *query;
}

QVariant TUniQuery::runWrite(const QString &sql, const QVariantList &values, qint64 *rowsAffected)
{
    // With a MySQL handle, each SQL text gets one MySqlCommand, cached in FWrites. Without one,
    // every call goes through runGenerated and nothing is stored in FWrites.
    auto found = FWrites.find(sql);
    if (found == FWrites.end()) {
        TUniConnection &conn = connection();
        st_mysql *handle = kvt::sql::mysqlHandle(conn.database());
        if (!handle) {
            QSqlQuery &query = runGenerated(sql, values);
            if (rowsAffected)
                *rowsAffected = query.numRowsAffected();
            // The insert id is what Qt reports for the last statement; it is invalid when the
            // driver gives none.
            return query.lastInsertId();
        }
        auto command = std::make_unique<kvt::sql::MySqlCommand>(handle, conn.provider());
        command->prepare(sql);
        found = FWrites.emplace(sql, std::move(command)).first;
    }
    found->second->execute(values);
    if (rowsAffected)
        *rowsAffected = found->second->rowsAffected();
    return found->second->lastInsertId();
}

void TUniQuery::runKeyedWrite(const QString &sql, const QVariantList &values)
{
    // The connection counts the rows a statement found, not only those it changed (see the
    // providers), so that writing a value the row already holds is no "row gone".
    qint64 rowsAffected = -1;
    runWrite(sql, values, &rowsAffected);
    // Zero rows means the key no longer matches, because the row was deleted or its key changed.
    // -1, meaning the count was not reported, is not treated as a failure.
    if (rowsAffected == 0)
        throw EUniError(kvt::sql::recordChangedMessage());
}

std::unique_ptr<RowSource> TUniQuery::runWithParams(const QString &statement, int &rowsAffected) const
{
    const kvt::sql::ParsedStatement parsed = kvt::sql::parseParameters(statement);
    QVariantList values;
    // Values are collected per occurrence, so a name used twice is bound twice; an unknown name
    // raises EDatabaseError from ParamByName.
    for (const QString &name : parsed.occurrences)
        values << FParams.ParamByName(name)->Value();
    TUniConnection &conn = connection();
    // MariaDB: the rows stay on the server behind a cursor until they are read.
    if (st_mysql *handle = kvt::sql::mysqlHandle(conn.database())) {
        auto cursor = std::make_unique<kvt::sql::MySqlCursor>(handle, conn.provider());
        // When prepareSelect returns false, the statement falls through to the Qt path below.
        if (cursor->prepareSelect(parsed.sql)) {
            cursor->open(values);
            return cursor;
        }
    }
    std::unique_ptr<QSqlQuery> query = run(values.isEmpty() ? statement : parsed.sql, values);
    if (query->isSelect())
        return kvt::sql::qtRowSource(std::move(query));
    // For a statement without a result set, rowsAffected is set and null is returned; Execute
    // reports that count, and InternalOpen raises.
    rowsAffected = query->numRowsAffected();
    return nullptr;
}

void TUniQuery::Execute()
{
    if (Active())
        Close();
    int rowsAffected = -1;
    std::unique_ptr<RowSource> result = runWithParams(statementText(), rowsAffected);
    if (result) {
        // A select run by Execute reaches Open through FPendingResult, so InternalOpen adopts it
        // instead of running the statement a second time.
        FPendingResult = std::move(result);
        Open();
        return;
    }
    FRowsAffected = rowsAffected;
}

void TUniQuery::InternalOpen()
{
    std::unique_ptr<RowSource> result = std::move(FPendingResult);
    QString statement = statementText();
    int rowsAffected = -1;
    if (!result)
        result = runWithParams(statement, rowsAffected);
    if (!result)
        throw EDatabaseError(QStringLiteral("Die Anweisung liefert keine Datenmenge"));
    FColumns = result->columns();
    FTarget.reset();
    // With the UniqueRecords option, a select that lacks key columns of its single base table is
    // rewritten to include them and run again, so that its rows can be written back by key.
    if (isTrue(kvt::sql::specificOption(FSpecificOptions, connection().ProviderName(),
                                        QStringLiteral("UniqueRecords"))) &&
        addMissingKeys(statement)) {
        // The first result is released before the rewritten statement runs on the same connection.
        result.reset();
        result = runWithParams(statement, rowsAffected);
        if (!result)
            throw EDatabaseError(QStringLiteral("Die Anweisung liefert keine Datenmenge"));
        FColumns = result->columns();
        FTarget.reset();
    }
    adoptResult(std::move(result));
    fillFieldDefs();
}

void TUniQuery::adoptResult(std::unique_ptr<RowSource> result)
{
    FResult = std::move(result);
    FRows.clear();
    // Nothing has been fetched yet; FCursor -1 stands before the first row.
    FFetchEnd = 0;
    FFetchedFromResult = 0;
    FAllFetched = false;
    FCursor = -1;
}

void TUniQuery::InternalInitFieldDefs()
{
    if (FResult) {
        fillFieldDefs();
        return;
    }
    // Describe the result without reading rows: MariaDB describes a prepared statement; other
    // drivers describe an executed one, whose rows stay on the server until fetched.
    TUniConnection &conn = connection();
    const kvt::sql::ParsedStatement parsed = kvt::sql::parseParameters(statementText());
    QSqlQuery query(conn.database());
    query.setForwardOnly(true);
    // The statement is prepared without binding, because only the shape of the result is wanted
    // here.
    if (!query.prepare(parsed.sql))
        throw conn.provider().makeError(query.lastError());
    FColumns = kvt::sql::describeColumns(query);
    // When the prepared statement describes no columns, it is executed with the bound values and
    // described again.
    if (FColumns.empty()) {
        for (const QString &name : parsed.occurrences)
            query.addBindValue(FParams.ParamByName(name)->Value());
        if (!query.exec())
            throw conn.provider().makeError(query.lastError());
        FColumns = kvt::sql::describeColumns(query);
    }
    FTarget.reset();
    fillFieldDefs();
}

void TUniQuery::fillFieldDefs()
{
    TFieldDefs &defs = FieldDefs();
    defs.BeginUpdate();
    defs.Clear();
    for (const ResultColumn &column : FColumns) {
        QString name = column.name;
        // Duplicate column names get a numeric suffix: a second 'id' becomes 'id_1' and a third
        // becomes 'id_2'.
        for (int n = 1; defs.IndexOf(name) >= 0; ++n)
            name = column.name + QLatin1Char('_') + QString::number(n);
        TFieldDef *def = defs.Add(name, column.type, column.size, false);
        if (column.precision > 0)
            def->setPrecision(column.precision);
        // The origin "table.column" is only set when FieldsOrigin is on and the driver named both
        // the table and the column.
        if (FOptions.FieldsOrigin() && !column.baseTable.isEmpty() && !column.baseName.isEmpty())
            def->setOrigin(column.baseTable + QLatin1Char('.') + column.baseName);
    }
    defs.EndUpdate();
    defs.setUpdated(true);
}

void TUniQuery::InternalClose()
{
    FResult.reset();
    FGenerated.clear();
    FWrites.clear();
    FReads.clear();
    FRows.clear();
    FFetchEnd = 0;
    FFetchedFromResult = 0;
    // FAllFetched is true after close, so fetchOne does nothing until a new result is adopted.
    FAllFetched = true;
    FCursor = -1;
    // Rolls back only a lock transaction this query started; a transaction the caller started
    // stays open.
    releaseLock();
}

// --- rows

bool TUniQuery::fetchOne()
{
    // Returns false once the result is used up or absent, so fetchAll always ends.
    if (FAllFetched || !FResult)
        return false;
    TRecordBuffer row(FColumns.size());
    if (!FResult->fetch(row)) {
        FAllFetched = true;
        FResult->finish();
        return false;
    }
    // New rows go in at FFetchEnd, in front of any rows the user appended, so appended rows stay
    // after all result rows.
    FRows.insert(FRows.begin() + FFetchEnd, std::move(row));
    if (FCursor >= FFetchEnd)
        ++FCursor; // the cursor stands on a row appended after the fetched ones
    ++FFetchEnd;
    // FFetchedFromResult counts only rows read from the result, while FFetchEnd also moves with
    // inserts and deletes among the fetched rows.
    ++FFetchedFromResult;
    return true;
}

void TUniQuery::fetchAll()
{
    while (fetchOne()) {
    }
}

void TUniQuery::copyRow(const TRecordBuffer &row, TRecordBuffer &buffer) const
{
    // Only the leading row.size() values of the buffer are written, so the buffer must hold at
    // least that many.
    std::copy(row.begin(), row.end(), buffer.begin());
}

void TUniQuery::InternalLast()
{
    fetchAll();
    // The cursor stands one past the last row, the position after EOF, from which gmPrior returns
    // the last row.
    FCursor = int(FRows.size());
}

TGetResult TUniQuery::GetRecord(TRecordBuffer &buffer, TGetMode mode)
{
    switch (mode) {
    case TGetMode::gmCurrent:
        if (FCursor < 0 || FCursor >= int(FRows.size()))
            return TGetResult::grError;
        copyRow(FRows[size_t(FCursor)], buffer);
        return TGetResult::grOK;
    case TGetMode::gmNext:
        // At the end of the fetched rows, the next row is fetched first. For example, with
        // FFetchEnd 3 and FCursor 2, fetchOne adds row 3 and the cursor moves onto it. When
        // nothing comes and no appended rows follow, the result is EOF.
        if (FCursor + 1 == FFetchEnd || FCursor + 1 >= int(FRows.size())) {
            if (FCursor + 1 == FFetchEnd)
                fetchOne();
            if (FCursor + 1 >= int(FRows.size()))
                return TGetResult::grEOF;
        }
        ++FCursor;
        copyRow(FRows[size_t(FCursor)], buffer);
        return TGetResult::grOK;
    case TGetMode::gmPrior:
        if (FCursor == FFetchEnd && !FAllFetched)
            fetchAll(); // the rows between the fetched and the appended ones come first
        if (FCursor - 1 < 0)
            return TGetResult::grBOF;
        // min handles the position after InternalLast: with 5 rows, FCursor 5 moves to 4, and from
        // anywhere else it steps back by one.
        FCursor = std::min(FCursor, int(FRows.size())) - 1;
        copyRow(FRows[size_t(FCursor)], buffer);
        return TGetResult::grOK;
    }
    return TGetResult::grError;
}

int TUniQuery::GetRecordCount() const
{
    if (!FAllFetched && FResult) {
        const int resultSize = FResult->size();
        // When the result knows its size, rows inserted or deleted locally are added or taken
        // away. For example, with size 100 and 10 fetched, 2 appended give 102 and 1 deleted gives
        // 99. Otherwise every row is fetched in order to count them.
        if (resultSize >= 0)
            return resultSize + int(FRows.size()) - FFetchedFromResult;
        const_cast<TUniQuery *>(this)->fetchAll();
    }
    return int(FRows.size());
}

int TUniQuery::GetRecNo() const
{
    if (FCursor < 0 || FCursor >= int(FRows.size()))
        return -1;
    if (FCursor >= FFetchEnd && !FAllFetched)
        return GetRecordCount() - (int(FRows.size()) - FCursor) + 1;
    return FCursor + 1;
}

void TUniQuery::SetRecNo(int value)
{
    // Rows are fetched until the requested record lies among the fetched ones. If that is not
    // reached, the rest is read so that the appended rows stand in their final places.
    while (FFetchEnd < value && fetchOne()) {
    }
    if (value > FFetchEnd)
        fetchAll();
    // The value is clamped: 0 puts the cursor before the first row, and a number past the end puts
    // it on the last row.
    FCursor = std::clamp(value - 1, -1, int(FRows.size()) - 1);
}

// --- editing

QStringList TUniQuery::keyColumns(const QString &table, const QString &reference) const
{
    QStringList keys;
    for (const ResultColumn &column : FColumns) {
        // Only the key columns the result itself marks for this table under this alias count; when
        // there are none, the primary index the driver reports for the table is used.
        if (column.primaryKey && column.baseTable == table && tableReference(column) == reference)
            keys << column.baseName;
    }
    if (!keys.isEmpty())
        return keys;
    const QSqlIndex index = FConnection->database().primaryIndex(table);
    for (int i = 0; i < index.count(); ++i)
        keys << index.fieldName(i);
    return keys;
}

bool TUniQuery::addMissingKeys(QString &statement)
{
    QString table;
    QString qualifier;
    for (const ResultColumn &column : FColumns) {
        if (column.baseTable.isEmpty())
            continue;
        // This gives up when the columns come from more than one table or alias, since the added
        // keys could not be tied to one row.
        if (!table.isEmpty() && (column.baseTable != table || tableReference(column) != qualifier))
            return false;
        table = column.baseTable;
        qualifier = tableReference(column);
    }
    const qsizetype from = topLevelFrom(statement);
    if (table.isEmpty() || from < 0)
        return false;
    const TUniProvider &provider = connection().provider();
    QStringList additions;
    for (const QString &key : keyColumns(table, qualifier)) {
        bool present = false;
        for (const ResultColumn &column : FColumns)
            present = present || (column.baseTable == table && tableReference(column) == qualifier &&
                                  column.baseName.compare(key, Qt::CaseInsensitive) == 0);
        if (!present)
            additions << provider.quoteIdentifier(qualifier.isEmpty() ? table : qualifier) +
                             QLatin1Char('.') + provider.quoteIdentifier(key);
    }
    if (additions.isEmpty())
        return false;
    // The keys are inserted just before FROM: 'select name from t' becomes 'select name , "t"."id"
    // from t'.
    statement.insert(from, QLatin1String(", ") + additions.join(QLatin1String(", ")) + QLatin1Char(' '));
    return true;
}

const TUniQuery::UpdateTarget &TUniQuery::updateTarget()
{
    if (FTarget)
        return *FTarget;
    // The target is built once per result and kept in FTarget; every place that replaces FColumns
    // resets it.
    auto target = std::make_unique<UpdateTarget>();
    for (size_t i = 0; i < FColumns.size(); ++i) {
        const ResultColumn &column = FColumns[i];
        // Computed columns, which have no base table or name, are not written back.
        if (column.baseTable.isEmpty() || column.baseName.isEmpty())
            continue;
        if (target->table.isEmpty()) {
            target->table = column.baseTable;
            target->reference = tableReference(column);
        }
        // Compared by reference too: in a self-join both aliases name the same base table, and a
        // column of the other alias must not be written to this alias's row.
        if (column.baseTable != target->table || tableReference(column) != target->reference)
            throw EDatabaseError(
                QStringLiteral("Die Abfrage verbindet mehrere Tabellen; Änderungen sind nicht "
                               "möglich"));
        // writable holds indices into FColumns, in result order.
        target->writable.push_back(int(i));
    }
    if (target->table.isEmpty())
        throw EDatabaseError(
            QStringLiteral("Die Abfrage hat keine Basistabelle; Änderungen sind nicht möglich"));
    for (const QString &key : keyColumns(target->table, target->reference)) {
        int found = -1;
        for (int i : target->writable) {
            if (FColumns[size_t(i)].baseName.compare(key, Qt::CaseInsensitive) == 0)
                found = i;
        }
        if (found < 0)
            throw EDatabaseError(
                QStringLiteral("Der Primärschlüssel \"%1\" der Tabelle \"%2\" fehlt in der Abfrage")
                    .arg(key, target->table));
        // keys holds FColumns indices in the order keyColumns lists them, and keyWhere binds the
        // key values in that same order.
        target->keys.push_back(found);
    }
    // A table without any key column is refused, since a row could not be addressed.
    if (target->keys.empty())
        throw EDatabaseError(
            QStringLiteral("Die Tabelle \"%1\" hat keinen Primärschlüssel; Änderungen sind nicht "
                           "möglich")
                .arg(target->table));
    FTarget = std::move(target);
    return *FTarget;
}

QVariant TUniQuery::bindValue(int column, const QVariant &bufferValue) const
{
    return kvt::sql::bindValueFor(FColumns[size_t(column)].type, bufferValue);
}

QString TUniQuery::keyWhere(QVariantList &values, const TRecordBuffer &row)
{
    const TUniProvider &provider = connection().provider();
    QStringList parts;
    for (int key : updateTarget().keys) {
        // Key values are appended after what values already holds, so in an UPDATE they follow the
        // SET values, matching the order of the '?' marks.
        parts << provider.quoteIdentifier(FColumns[size_t(key)].baseName) + QLatin1String(" = ?");
        values << bindValue(key, row[size_t(key)]);
    }
    return parts.join(QLatin1String(" AND "));
}

void TUniQuery::lockCurrentRow()
{
    const UpdateTarget &target = updateTarget();
    TUniConnection &conn = connection();
    const TUniProvider &provider = conn.provider();
    // Only a transaction started here is owned. Inside a caller's transaction, the lock lasts
    // until that transaction ends.
    if (!conn.InTransaction()) {
        conn.StartTransaction();
        FOwnLockTransaction = true;
    }
    try {
        QStringList keyNames;
        for (int key : target.keys)
            keyNames << provider.quoteIdentifier(FColumns[size_t(key)].baseName);
        QVariantList values;
        const QString where = keyWhere(values, FRows[size_t(FCursor)]);
        const auto query = run(provider.lockRowStatement(provider.quoteIdentifier(target.table),
                                                         keyNames.join(QLatin1String(", ")), where),
                               values);
        // Finding no row means the key no longer matches anything.
        if (!query->next())
            throw EUniError(kvt::sql::recordChangedMessage());
    } catch (...) {
        // On any failure the query's own transaction is rolled back, which releases whatever was
        // locked.
        releaseLock();
        throw;
    }
}

void TUniQuery::releaseLock()
{
    if (!FOwnLockTransaction)
        return;
    // The flag is cleared before Rollback, so a rollback that throws does not leave the query
    // believing it still owns a transaction.
    FOwnLockTransaction = false;
    if (FConnection && FConnection->Connected() && FConnection->InTransaction())
        FConnection->Rollback();
}

void TUniQuery::finishLockedWrite()
{
    if (!FOwnLockTransaction)
        return;
    FOwnLockTransaction = false;
    // Committing makes the write permanent and releases the row lock.
    FConnection->Commit();
}

void TUniQuery::UnLock()
{
    releaseLock();
}

void TUniQuery::InternalEdit()
{
    if (FCursor < 0 || FCursor >= int(FRows.size()))
        throw EDatabaseError(QStringLiteral("Operation bei leerer Datenmenge nicht möglich"));
    // A pessimistic edit locks the row as editing begins, so a row held elsewhere fails here
    // instead of at post.
    if (FLockMode == TLockMode::lmPessimistic)
        lockCurrentRow();
}

void TUniQuery::InternalCancel()
{
    releaseLock();
}

bool TUniQuery::readBack(TRecordBuffer &buffer)
{
    const UpdateTarget &target = updateTarget();
    const TUniProvider &provider = connection().provider();
    QStringList names;
    for (int column : target.writable)
        names << provider.quoteIdentifier(FColumns[size_t(column)].baseName);
    QVariantList values;
    const QString where = keyWhere(values, buffer);
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3")
            .arg(names.join(QLatin1String(", ")), provider.quoteIdentifier(target.table), where);
    // Reads the writable columns by key and writes them over the matching buffer slots, leaving
    // other columns as they were; returns false when no row matches.
    TRecordBuffer row(target.writable.size());
    if (!readRow(sql, values, target.writable, row))
        return false;
    for (size_t i = 0; i < target.writable.size(); ++i)
        buffer[size_t(target.writable[i])] = row[i];
    return true;
}

bool TUniQuery::readRow(const QString &sql, const QVariantList &values, const std::vector<int> &columns,
                        TRecordBuffer &row)
{
    TUniConnection &conn = connection();
    // On MariaDB the row is read the way the select read it (binary protocol, same conversions),
    // so that a comparison with the row as it was opened compares like with like.
    if (st_mysql *handle = kvt::sql::mysqlHandle(conn.database())) {
        // Cursors for reading back are cached per SQL text in FReads until InternalClose.
        std::unique_ptr<kvt::sql::MySqlCursor> &cursor = FReads[sql];
        if (!cursor) {
            auto prepared = std::make_unique<kvt::sql::MySqlCursor>(handle, conn.provider());
            if (!prepared->prepareSelect(sql))
                throw EUniError(
                    QStringLiteral("Die Abfrage zum Nachlesen des Datensatzes ist fehlgeschlagen"));
            cursor = std::move(prepared);
        }
        cursor->open(values);
        const bool found = cursor->fetch(row);
        // finish frees the cursor for its next use, even when no row came.
        cursor->finish();
        return found;
    }
    QSqlQuery &query = runGenerated(sql, values);
    if (!query.next()) {
        query.finish();
        return false;
    }
    for (size_t i = 0; i < row.size(); ++i) {
        const QVariant value = query.value(int(i));
        row[i] =
            value.isNull() ? QVariant() : kvt::sql::fetchedValue(FColumns[size_t(columns[i])].type, value);
    }
    query.finish();
    return true;
}

void TUniQuery::checkUnchanged(const TRecordBuffer &old)
{
    // Only the writable columns, as the server holds them now, are compared with the row as it was
    // fetched.
    TRecordBuffer current = old;
    if (!readBack(current))
        throw EUniError(kvt::sql::recordChangedMessage());
    for (int column : updateTarget().writable) {
        if (!sameValue(FColumns[size_t(column)], current[size_t(column)], old[size_t(column)]))
            throw EUniError(kvt::sql::recordChangedMessage());
    }
}

void TUniQuery::InternalPost()
{
    const UpdateTarget &target = updateTarget();
    const TUniProvider &provider = connection().provider();
    TRecordBuffer &buffer = ActiveBuffer();
    // Only the data slots of the active buffer form the record.
    TRecordBuffer record(buffer.begin(), buffer.begin() + DataSlotCount());

    if (State() == TDataSetState::dsEdit) {
        const TRecordBuffer &old = FRows[size_t(FCursor)];
        if (FLockMode == TLockMode::lmOptimistic)
            checkUnchanged(old);
        QStringList assignments;
        QVariantList values;
        for (int column : target.writable) {
            // Only changed columns go into SET. When none changed, no UPDATE is sent, but a lock
            // transaction is still committed.
            if (record[size_t(column)] == old[size_t(column)])
                continue;
            assignments << provider.quoteIdentifier(FColumns[size_t(column)].baseName) +
                               QLatin1String(" = ?");
            values << bindValue(column, record[size_t(column)]);
        }
        if (!assignments.isEmpty()) {
            // The WHERE clause uses the old key values, so a changed key still finds the row.
            const QString where = keyWhere(values, old);
            runKeyedWrite(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                              .arg(provider.quoteIdentifier(target.table),
                                   assignments.join(QLatin1String(", ")), where),
                          values);
        }
        finishLockedWrite();
        if (FRefreshOptions.testFlag(TRefreshOption::roAfterUpdate))
            readBack(record);
        // The cached row is replaced only after the write succeeded, so a failed post leaves FRows
        // as fetched.
        FRows[size_t(FCursor)] = record;
        return;
    }

    QStringList names;
    QStringList marks;
    QVariantList values;
    for (int column : target.writable) {
        // Columns left unset (an invalid value) are omitted, so the server fills in defaults and
        // auto numbers.
        if (!record[size_t(column)].isValid())
            continue;
        names << provider.quoteIdentifier(FColumns[size_t(column)].baseName);
        marks << QStringLiteral("?");
        values << bindValue(column, record[size_t(column)]);
    }
    const QVariant insertId =
        runWrite(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                     .arg(provider.quoteIdentifier(target.table), names.join(QLatin1String(", ")),
                          marks.join(QLatin1String(", "))),
                 values);
    for (int key : target.keys) {
        // An empty auto-increment key takes the id the server generated, so the new row can be
        // addressed by key afterwards.
        if (!record[size_t(key)].isValid() && insertId.isValid() && FColumns[size_t(key)].autoIncrement)
            record[size_t(key)] = toBufferValue(FColumns[size_t(key)].type, insertId);
    }
    if (FRefreshOptions.testFlag(TRefreshOption::roAfterInsert))
        readBack(record);

    // An appended row goes after every row, also after those not yet fetched; an inserted one before
    // the record that was current.
    int position = int(FRows.size());
    if (!Appending() && FInsertBefore >= 0 && FInsertBefore < int(FRows.size()))
        position = FInsertBefore;
    FRows.insert(FRows.begin() + position, std::move(record));
    // When all rows have been read, FFetchEnd follows the end. Otherwise it grows only when the
    // new row lands among the fetched ones.
    if (FAllFetched)
        FFetchEnd = int(FRows.size());
    else if (position < FFetchEnd)
        ++FFetchEnd;
    FCursor = position;
}

void TUniQuery::InternalDelete()
{
    const UpdateTarget &target = updateTarget();
    const TUniProvider &provider = connection().provider();
    QVariantList values;
    const QString where = keyWhere(values, FRows[size_t(FCursor)]);
    runKeyedWrite(
        QStringLiteral("DELETE FROM %1 WHERE %2").arg(provider.quoteIdentifier(target.table), where), values);
    finishLockedWrite();
    FRows.erase(FRows.begin() + FCursor);
    // The fetched part shrinks only when the deleted row was one of the fetched rows.
    if (FCursor < FFetchEnd)
        --FFetchEnd;
    // The next record may still be in the result: fetch it into the place of the deleted one.
    if (FCursor == FFetchEnd && !FAllFetched) {
        const int position = FCursor;
        if (fetchOne())
            FCursor = position;
    }
    // Deleting the last row leaves the cursor on the new last row, or at -1 when the set is empty.
    if (FCursor >= int(FRows.size()))
        FCursor = int(FRows.size()) - 1;
}
