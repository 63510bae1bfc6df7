/*
 * Replaces the SQL Server ODBC driver by registering its own driver under the QODBC name. open
 * reads UID, PWD and DATABASE from the connection string and checks them against the instance's
 * logins and database map. Each statement is trimmed, logged in executed and matched against a few
 * fixed shapes; the answer is rows, an affected count, or a FreeTDS-prefixed error carrying a SQL
 * Server native code. All state lives in the single instance, which tests clear with reset; each
 * result finds its driver's user and database through driver().
 */
#include "tests/app/FakeSqlServer.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

#include <vector>

namespace {

// SQL Server's messages arrive through FreeTDS with these prefixes.
QSqlError serverError(const QString &message, int nativeCode, QSqlError::ErrorType type)
{
    // The native code travels as text in the error's native code field; the driver text is the
    // same for every statement error.
    return QSqlError(QStringLiteral("[FreeTDS][SQL Server]Unable to execute statement"),
                     QStringLiteral("[FreeTDS][SQL Server]") + message, type, QString::number(nativeCode));
}

// "KEY={value};KEY=value;..." read the way FreeTDS 1.3 reads it: a braced value runs to the first
// "};" (nothing inside is undoubled), another one to the next ";"; keys in any case, the last wins.
QMap<QString, QString> parseConnectionString(const QString &text)
{
    // Example: "UID=sa;PWD={a;b};DATABASE=x" gives UID "sa", PWD "a;b" and DATABASE "x"; keys are
    // trimmed and upper-cased.
    QMap<QString, QString> values;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype equals = text.indexOf(QLatin1Char('='), i);
        // No further "=" ends the parse, so text after the last pair is ignored.
        if (equals < 0)
            break;
        const QString key = text.mid(i, equals - i).trimmed().toUpper();
        i = equals + 1;
        const bool braced = i < text.size() && text.at(i) == QLatin1Char('{');
        if (braced)
            ++i;
        const QString terminator = braced ? QStringLiteral("};") : QStringLiteral(";");
        qsizetype end = text.indexOf(terminator, i);
        // A value without a terminator runs to the end of the text; i then passes the end and the
        // loop stops.
        if (end < 0)
            end = text.size();
        values.insert(key, text.mid(i, end - i));
        i = end + terminator.size();
    }
    return values;
}

class FakeSqlServerDriver;

// Holds the record and rows of the last statement; data reads the row that fetch last moved to.
class FakeSqlServerResult : public QSqlResult
{
public:
    explicit FakeSqlServerResult(const FakeSqlServerDriver *driver);

protected:
    QVariant data(int column) override { return FRows.at(at()).value(column); }
    bool isNull(int column) override { return data(column).isNull(); }
    bool reset(const QString &query) override;
    bool fetch(int row) override
    {
        if (row < 0 || row >= int(FRows.size()))
            return false;
        setAt(row);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(int(FRows.size()) - 1); }
    int size() override { return -1; } // ODBC does not know the size of a forward-only result
    int numRowsAffected() override { return FRowsAffected; }
    QSqlRecord record() const override { return FRecord; }

private:
    // Records a statement error and returns false, the value reset reports for failure.
    bool fail(const QString &message, int nativeCode)
    {
        setLastError(serverError(message, nativeCode, QSqlError::StatementError));
        return false;
    }
    // Positions before the first row, so the first fetch moves to row 0.
    bool succeedWithRows(const QSqlRecord &record, std::vector<QVariantList> rows)
    {
        FRecord = record;
        FRows = std::move(rows);
        setSelect(true);
        setActive(true);
        setAt(QSql::BeforeFirstRow);
        return true;
    }
    // Clears the rows so a previous select's rows are not read after a statement without rows.
    bool succeedWithoutRows(int affected)
    {
        FRecord = QSqlRecord();
        FRows.clear();
        FRowsAffected = affected;
        setSelect(false);
        setActive(true);
        return true;
    }
    QString database() const;
    const FakeSqlServerLogin &login() const;

    QSqlRecord FRecord;
    std::vector<QVariantList> FRows;
    int FRowsAffected = -1;
};

class FakeSqlServerDriver : public QSqlDriver
{
public:
    bool hasFeature(DriverFeature feature) const override
    {
        return feature == QSqlDriver::Unicode || feature == QSqlDriver::PreparedQueries ||
               feature == QSqlDriver::PositionalPlaceholders;
    }

    // The separate user and password arguments are ignored; all values come from the connection
    // string.
    bool open(const QString &connectionString, const QString &, const QString &, const QString &, int,
              const QString &) override
    {
        const QMap<QString, QString> values = parseConnectionString(connectionString);
        FakeSqlServer &server = FakeSqlServer::instance();
        const QString user = values.value(QStringLiteral("UID"));
        const auto login = server.logins.constFind(user);
        // An unknown user or wrong password fails with 18456.
        if (login == server.logins.constEnd() || login->password != values.value(QStringLiteral("PWD"))) {
            setLastError(
                QSqlError(QStringLiteral("[FreeTDS][SQL Server]Unable to connect to data source"),
                          QStringLiteral("[FreeTDS][SQL Server]Login failed for user '%1'.").arg(user),
                          QSqlError::ConnectionError, QStringLiteral("18456")));
            setOpenError(true);
            return false;
        }
        FUser = user;
        // Without a DATABASE key the login opens master.
        FDatabase = values.value(QStringLiteral("DATABASE"), QStringLiteral("master"));
        bool known = false;
        for (auto it = server.tables.constBegin(); it != server.tables.constEnd(); ++it) {
            // Takes the stored spelling, so "praxis" becomes "Praxis" and later lookups hit the
            // exact key; with no break, of two keys differing only in case the last in map order
            // wins.
            if (it.key().compare(FDatabase, Qt::CaseInsensitive) == 0) {
                FDatabase = it.key();
                known = true;
            }
        }
        // A database that is not a key of the map fails with 4060.
        if (!known) {
            setLastError(
                QSqlError(QStringLiteral("[FreeTDS][SQL Server]Unable to connect to data source"),
                          QStringLiteral("[FreeTDS][SQL Server]Cannot open database \"%1\" requested by "
                                         "the login. The login failed.")
                              .arg(FDatabase),
                          QSqlError::ConnectionError, QStringLiteral("4060")));
            setOpenError(true);
            return false;
        }
        server.lastDatabaseOpened = FDatabase;
        setOpen(true);
        setOpenError(false);
        return true;
    }

    void close() override { setOpen(false); }
    QSqlResult *createResult() const override { return new FakeSqlServerResult(this); }
    QStringList tables(QSql::TableType type) const override
    {
        // Only ordinary tables are listed; views and system tables come back empty.
        return (type & QSql::Tables) ? FakeSqlServer::instance().tables.value(FDatabase) : QStringList();
    }

    QString FUser;
    QString FDatabase;
};

FakeSqlServerResult::FakeSqlServerResult(const FakeSqlServerDriver *driver) : QSqlResult(driver) {}

QString FakeSqlServerResult::database() const
{
    // The cast holds because results are created only by this driver's createResult.
    return static_cast<const FakeSqlServerDriver *>(driver())->FDatabase;
}

const FakeSqlServerLogin &FakeSqlServerResult::login() const
{
    // A default-constructed login, returned when the driver's user is not found.
    static const FakeSqlServerLogin none;
    const auto &logins = FakeSqlServer::instance().logins;
    const auto it = logins.constFind(static_cast<const FakeSqlServerDriver *>(driver())->FUser);
    return it == logins.constEnd() ? none : *it;
}

bool FakeSqlServerResult::reset(const QString &query)
{
    FakeSqlServer &server = FakeSqlServer::instance();
    const QString statement = query.trimmed();
    // Logged before matching, so failing statements are recorded too.
    server.executed << statement;
    // operator[] inserts an empty list for a database not yet in the map.
    QStringList &tables = server.tables[database()];
    auto tableIndex = [&tables](const QString &name) {
        for (int i = 0; i < tables.size(); ++i)
            if (tables.at(i).compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    const auto match = [&statement](const char *pattern) {
        return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption)
            .match(statement);
    };

    // Answers with the map's keys in QMap order, one row each.
    if (statement.compare(QLatin1String("SELECT name FROM sys.databases ORDER BY name"),
                          Qt::CaseInsensitive) == 0) {
        QSqlRecord record;
        record.append(QSqlField(QStringLiteral("name"), QMetaType(QMetaType::QString)));
        std::vector<QVariantList> rows;
        for (const QString &name : server.tables.keys())
            rows.push_back({name});
        return succeedWithRows(record, std::move(rows));
    }
    if (statement.compare(QLatin1String("SELECT @@VERSION"), Qt::CaseInsensitive) == 0) {
        QSqlRecord record;
        record.append(QSqlField(QString(), QMetaType(QMetaType::QString))); // a column without a name
        return succeedWithRows(record, {{FakeSqlServer::versionText()}});
    }
    // Capture 1 is looked up and capture 2 named in the error; a missing table succeeds without
    // any rights check.
    if (const auto m = match(
            R"(^IF EXISTS \(SELECT \* FROM sys\.objects WHERE object_id = OBJECT_ID\(N'\[dbo\]\.\[(\w+)\]'\) AND type in \(N'U'\)\) DROP TABLE \[dbo\]\.\[(\w+)\]$)");
        m.hasMatch()) {
        const int index = tableIndex(m.captured(1));
        if (index >= 0) {
            // Dropping an existing table needs the create right; otherwise it fails with 3701.
            if (!login().mayCreateTables)
                return fail(
                    QStringLiteral("Cannot drop the table '%1', because it does not exist or you do not "
                                   "have permission.")
                        .arg(m.captured(2)),
                    3701);
            tables.removeAt(index);
        }
        return succeedWithoutRows(-1);
    }
    if (const auto m = match(R"(^CREATE TABLE \[(\w+)\]\(.*\)$)"); m.hasMatch()) {
        // The rights check comes before the existence check, so a denied user gets 262 even when
        // the table exists.
        if (!login().mayCreateTables)
            return fail(QStringLiteral("CREATE TABLE permission denied in database '%1'.").arg(database()),
                        262);
        if (tableIndex(m.captured(1)) >= 0)
            return fail(
                QStringLiteral("There is already an object named '%1' in the database.").arg(m.captured(1)),
                2714);
        tables << m.captured(1);
        return succeedWithoutRows(-1);
    }
    // The insert needs an existing table (208) and the insert right (229); the error names the
    // table in its stored spelling.
    if (const auto m = match(R"(^insert into \[(\w+)\] \(text\) values \('[^']*'\);$)"); m.hasMatch()) {
        if (tableIndex(m.captured(1)) < 0)
            return fail(QStringLiteral("Invalid object name '%1'.").arg(m.captured(1)), 208);
        if (!login().mayInsert)
            return fail(QStringLiteral("The INSERT permission was denied on the object '%1', database '%2', "
                                       "schema 'dbo'.")
                            .arg(tables.at(tableIndex(m.captured(1))), database()),
                        229);
        return succeedWithoutRows(1);
    }
    // Always returns the same single row, whatever was inserted.
    if (const auto m = match(R"(^select \* from \[(\w+)\]$)"); m.hasMatch()) {
        if (tableIndex(m.captured(1)) < 0)
            return fail(QStringLiteral("Invalid object name '%1'.").arg(m.captured(1)), 208);
        QSqlRecord record;
        record.append(QSqlField(QStringLiteral("id"), QMetaType(QMetaType::Int)));
        record.append(QSqlField(QStringLiteral("text"), QMetaType(QMetaType::QString)));
        return succeedWithRows(record, {{1, QStringLiteral("Testeintrag")}});
    }
    // Any other statement fails with 102, naming its first word.
    return fail(QStringLiteral("Incorrect syntax near '%1'.").arg(statement.section(QLatin1Char(' '), 0, 0)),
                102);
}

} // namespace

FakeSqlServer &FakeSqlServer::instance()
{
    // A function-local static, so every caller shares one server for the whole process.
    static FakeSqlServer server;
    return server;
}

void FakeSqlServer::install()
{
    // The lambda runs once, so repeated install calls register the driver only once.
    static const bool installed = [] {
        QSqlDatabase::registerSqlDriver(QStringLiteral("QODBC"), new QSqlDriverCreator<FakeSqlServerDriver>);
        return true;
    }();
    Q_UNUSED(installed);
}

QString FakeSqlServer::versionText()
{
    return QStringLiteral("Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) \n\tSep 24 2019 13:48:23 "
                          "\n\tCopyright (C) 2019 Microsoft Corporation\n\tDeveloper Edition (64-bit) on "
                          "Linux (Ubuntu 18.04.3 LTS) <X64>");
}

// Empties all four collections the driver and results share.
void FakeSqlServer::reset()
{
    logins.clear();
    tables.clear();
    executed.clear();
    lastDatabaseOpened.clear();
}
