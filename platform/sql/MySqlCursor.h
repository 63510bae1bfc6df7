#pragma once

// Statements on MariaDB/MySQL run on the connection's own libmariadb handle: a selecting statement
// whose rows stay on the server until they are read, and the generated writes.
//
// Qt's driver reads a whole result into client memory when the statement runs, which for
// "SELECT * FROM big_table" means the whole table crosses the wire before one row can be appended.
// This runs the statement as a prepared statement with a read-only server-side cursor on the
// connection's own libmariadb handle and fetches the rows in batches as they are asked for. The
// connection stays free for other statements (generated writes, row locks, transactions) while the
// cursor is open.

#include "platform/sql/RowSource.h"

#include <QSqlDatabase>
#include <QVariantList>

struct st_mysql;
struct st_mysql_stmt;

class TUniProvider;

namespace kvt::sql {

// The libmariadb handle of an open Qt SQL connection on the MariaDB/MySQL driver; nullptr for
// every other driver.
st_mysql *mysqlHandle(const QSqlDatabase &database);

class MySqlCursor : public RowSource
{
public:
    // Rows fetched from the server per round trip.
    static constexpr unsigned long BatchRows = 1000;

    MySqlCursor(st_mysql *connection, const TUniProvider &provider);
    ~MySqlCursor() override;
    MySqlCursor(const MySqlCursor &) = delete;
    MySqlCursor &operator=(const MySqlCursor &) = delete;

    // Prepares the statement ('?' marks its parameters). False when the statement yields no rows
    // or the server cannot prepare it: such statements are left to the Qt driver.
    bool prepareSelect(const QString &sql);
    // Runs the prepared statement with the values bound and opens the cursor on the server; may be
    // called again after finish() to run it anew.
    void open(const QVariantList &values);

    const std::vector<ResultColumn> &columns() const override { return FColumns; }
    bool fetch(TRecordBuffer &row) override;
    int size() const override { return FStoredRows; }
    void finish() override;

private:
    struct Column;

    [[noreturn]] void raise() const;
    void bindResult();
    QVariant columnValue(size_t index);
    QByteArray longColumnBytes(size_t index);

    st_mysql *FConnection;
    const TUniProvider &FProvider;
    st_mysql_stmt *FStatement = nullptr;
    std::vector<ResultColumn> FColumns;
    std::vector<Column> FSlots;
    int FStoredRows = -1;
    bool FAtEnd = false;
};

// A statement without rows (the generated INSERT, UPDATE and DELETE), prepared once and run with
// bound values in a single round trip (Qt's driver adds a reset round trip to every execution).
class MySqlCommand
{
public:
    MySqlCommand(st_mysql *connection, const TUniProvider &provider);
    ~MySqlCommand();
    MySqlCommand(const MySqlCommand &) = delete;
    MySqlCommand &operator=(const MySqlCommand &) = delete;

    // Raise EUniError when the server refuses the statement.
    void prepare(const QString &sql);
    void execute(const QVariantList &values);
    // The auto-increment value the last INSERT produced; invalid when none.
    QVariant lastInsertId() const;
    qint64 rowsAffected() const;

private:
    st_mysql *FConnection;
    const TUniProvider &FProvider;
    st_mysql_stmt *FStatement = nullptr;
};

} // namespace kvt::sql
