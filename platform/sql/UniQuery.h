#pragma once

// TUniQuery: a data set over an SQL statement on a TUniConnection.
//
// - SQL holds the statement; ":name" parameters are bound (Params / ParamByName), never spliced.
// - Execute runs the statement; a selecting statement opens the query with the rows it produced.
// - Rows are fetched and converted into records on demand as the cursor moves. On MariaDB/MySQL a
//   select runs behind a read-only server-side cursor (MySqlCursor.h), so opening a big table to
//   append one row reads only the first batch of rows. RecordCount does not fetch when the driver
//   knows the count; behind a server cursor it reads the remaining rows.
// - Options().FieldsOrigin: each field's Origin is "table.column" of its base table and column.
// - Editing writes to the one table of the select with generated statements whose values are bound
//   parameters, keyed by the table's primary key. "One table" means one table reference: a self-join
//   (p m JOIN p v) names two, and is not editable like any other join. SpecificOptions
//   "UniqueRecords=True" adds missing key columns to the select.
// - A generated UPDATE or DELETE that finds no row (another user deleted the row or changed its
//   key) raises EUniError with recordChangedMessage(); the data set keeps its state.
// - LockMode lmPessimistic locks the row on the server at Edit, inside a transaction, and fails at
//   once when another connection holds it; Post commits, Cancel and UnLock release. lmOptimistic
//   refuses a Post when another user changed the row since it was read (each column compared in its
//   own precision: FLOAT as single, DECIMAL exactly); lmNone writes regardless.
// - Values are exact: DECIMAL/NUMERIC columns are ftFMTBcd fields holding decimal text, text sizes
//   count characters. On MariaDB date-times keep their microseconds (as far as a TDateTime holds
//   them, see DateTime.h); through ODBC, Qt's driver gives milliseconds. A column the user did not
//   touch is never written back.
// - RefreshOptions roAfterInsert reads a posted new row again (auto-increment keys and defaults).

#include "platform/data/DataSet.h"
#include "platform/rtl/StringList.h"
#include "platform/sql/ResultColumns.h"
#include "platform/sql/UniConnection.h"
#include "platform/sql/UniParams.h"

#include <QFlags>
#include <QSqlQuery>

#include <map>
#include <memory>
#include <vector>

namespace kvt::sql {
class RowSource;
class MySqlCommand;
class MySqlCursor;

// The one text for a row that another user changed or deleted since it was read.
QString recordChangedMessage();
} // namespace kvt::sql

enum class TLockMode : quint8
{
    lmNone = 0,
    lmPessimistic,
    lmOptimistic,
};

enum class TRefreshOption : quint8
{
    roAfterInsert = 0x1,
    roAfterUpdate = 0x2,
    roBeforeEdit = 0x4,
};
Q_DECLARE_FLAGS(TRefreshOptions, TRefreshOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TRefreshOptions)

class TUniQueryOptions
{
public:
    bool FieldsOrigin() const { return FFieldsOrigin; }
    void setFieldsOrigin(bool value) { FFieldsOrigin = value; }

private:
    bool FFieldsOrigin = false;
};

class TUniQuery : public TDataSet, public TUniConnectionClient
{
public:
    explicit TUniQuery(QObject *owner = nullptr);
    ~TUniQuery() override;

    TUniConnection *Connection() const { return FConnection; }
    void setConnection(TUniConnection *value);

    // Changing the text closes the query and takes the parameter names of the new statement.
    TStringList &SQL() { return FSQL; }
    const TStringList &SQL() const { return FSQL; }
    TParams &Params() { return FParams; }
    TParam *ParamByName(const QString &name) const { return FParams.ParamByName(name); }

    TUniQueryOptions &Options() { return FOptions; }
    const TUniQueryOptions &Options() const { return FOptions; }
    TStringList &SpecificOptions() { return FSpecificOptions; }
    TLockMode LockMode() const { return FLockMode; }
    void setLockMode(TLockMode value) { FLockMode = value; }
    TRefreshOptions RefreshOptions() const { return FRefreshOptions; }
    void setRefreshOptions(TRefreshOptions value) { FRefreshOptions = value; }

    // Runs the statement; a selecting statement opens the query.
    void Execute();
    void ExecSQL() { Execute(); }
    // Rows the last non-selecting statement changed.
    int RowsAffected() const { return FRowsAffected; }
    // Releases the server lock on the current record (ends the lock's transaction).
    void UnLock();

    // TUniConnectionClient
    void connectionClosing(TUniConnection &connection) override;
    void connectionDestroyed(TUniConnection &connection) override;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FResult != nullptr; }
    void InternalInitFieldDefs() override;
    void InternalFirst() override { FCursor = -1; }
    void InternalLast() override;
    TGetResult GetRecord(TRecordBuffer &buffer, TGetMode mode) override;
    void InternalEdit() override;
    void InternalInsert() override { FInsertBefore = FCursor; }
    void InternalPost() override;
    void InternalCancel() override;
    void InternalDelete() override;
    int GetRecordCount() const override;
    int GetRecNo() const override;
    void SetRecNo(int value) override;

private:
    struct UpdateTarget
    {
        QString table;             // base table
        QString reference;         // the name the select gives it (its alias, or the table)
        std::vector<int> keys;     // result columns of the primary key
        std::vector<int> writable; // result columns that belong to the base table
    };

    TUniConnection &connection() const;
    std::unique_ptr<QSqlQuery> run(const QString &sql, const QVariantList &values) const;
    // Runs a generated statement, prepared once per text while the query is open.
    QSqlQuery &runGenerated(const QString &sql, const QVariantList &values);
    // Runs a generated INSERT, UPDATE or DELETE; gives the auto-increment value an INSERT produced.
    QVariant runWrite(const QString &sql, const QVariantList &values, qint64 *rowsAffected = nullptr);
    // Runs a keyed UPDATE or DELETE; raises when it found no row.
    void runKeyedWrite(const QString &sql, const QVariantList &values);
    // Runs statement with the parameters bound; the rows of a selecting statement, else nullptr
    // (and the rows it changed in rowsAffected).
    std::unique_ptr<kvt::sql::RowSource> runWithParams(const QString &statement, int &rowsAffected) const;
    QString statementText() const;
    void adoptResult(std::unique_ptr<kvt::sql::RowSource> result);
    void fillFieldDefs();
    bool addMissingKeys(QString &statement);
    const UpdateTarget &updateTarget();
    QStringList keyColumns(const QString &table, const QString &reference) const;
    QString keyWhere(QVariantList &values, const TRecordBuffer &row);
    QVariant bindValue(int column, const QVariant &bufferValue) const;
    // Reads the base-table columns of the row with buffer's key into buffer; false when it is gone.
    bool readBack(TRecordBuffer &buffer);
    // Reads the one row of a generated select of the given result columns; false when none.
    bool readRow(const QString &sql, const QVariantList &values, const std::vector<int> &columns,
                 TRecordBuffer &row);
    // Optimistic locking: the row must still hold the values it had when it was read.
    void checkUnchanged(const TRecordBuffer &old);
    bool fetchOne();
    void fetchAll();
    void lockCurrentRow();
    void releaseLock();
    void finishLockedWrite();
    void copyRow(const TRecordBuffer &row, TRecordBuffer &buffer) const;

    TUniConnection *FConnection = nullptr;
    TStringList FSQL;
    TParams FParams;
    TUniQueryOptions FOptions;
    TStringList FSpecificOptions;
    TLockMode FLockMode = TLockMode::lmNone;
    TRefreshOptions FRefreshOptions;
    int FRowsAffected = -1;

    std::unique_ptr<kvt::sql::RowSource> FResult;
    std::unique_ptr<kvt::sql::RowSource> FPendingResult; // executed by Execute, taken over by InternalOpen
    std::vector<kvt::sql::ResultColumn> FColumns;
    std::unique_ptr<UpdateTarget> FTarget;
    std::map<QString, std::unique_ptr<QSqlQuery>> FGenerated;
    std::map<QString, std::unique_ptr<kvt::sql::MySqlCommand>> FWrites;
    std::map<QString, std::unique_ptr<kvt::sql::MySqlCursor>> FReads;
    // Records read so far; rows fetched from the result come before rows appended here while the
    // result was not yet read to its end (FFetchEnd marks the boundary).
    std::vector<TRecordBuffer> FRows;
    int FFetchEnd = 0;
    int FFetchedFromResult = 0;
    bool FAllFetched = true;
    int FCursor = -1;
    int FInsertBefore = -1;
    bool FOwnLockTransaction = false;
};
