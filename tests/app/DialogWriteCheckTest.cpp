// The write-access check in each provider's dialect: against the real MariaDB with a user of full
// rights, a user who may only read and a test table left over from an earlier run; the Oracle and
// MySQL statements by their text.

#include "platform/sql/MySqlProvider.h"
#include "platform/sql/OracleProvider.h"
#include "platform/sql/WriteCheck.h"
#include "tests/app/DialogFixture.h"
#include "tests/support/SqlTestSupport.h"

namespace kvt::test {
namespace {

// TColor numbers the lamp is compared against for a passed and a failed check.
constexpr TColor yellow = 65535, green = 32768;

// The five routine captions in step order; the drop step appears both first and last.
const QStringList kRoutines = {"Lösche ggf. vorhande Testtabelle", "Tabellenerzeugung",
                               "Einfügen eines Testeintrages", "Abfrage auf Testtabelle",
                               "Lösche ggf. vorhande Testtabelle"};

// Reads column 0 of each list row, one row per check step.
QStringList routines(const TForm_sql_settings &dialog)
{
    QStringList result;
    for (int row = 0; row < dialog.ListView1->ItemCount(); ++row)
        result << dialog.ListView1->SubItem(row, 0);
    return result;
}

// Runs the check against the configured MariaDB test database through the dialog, with an admin
// connection for setup and inspection.
class MariaDbWriteCheck : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        KVT_REQUIRE_TEST_DATABASE_INTO(db);
        admin = mysqlConnection(db);
        admin->Connect();
        // Removes the table a failed earlier run may have left, so each test starts without it
        // unless it creates one.
        admin->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS kvtTestTabelle"));
    }
    void TearDown() override
    {
        // admin may be null or disconnected if SetUp stopped early.
        if (admin && admin->Connected()) {
            admin->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS kvtTestTabelle"));
            for (const char *host : {"127.0.0.1", "localhost"})
                admin->ExecSQL(
                    QStringLiteral("DROP USER IF EXISTS 'kvt_leser'@'%1'").arg(QLatin1String(host)));
        }
    }

    // A user who may read the test database and nothing else.
    void createReadingUser()
    {
        for (const char *host : {"127.0.0.1", "localhost"}) {
            const QString account = QStringLiteral("'kvt_leser'@'%1'").arg(QLatin1String(host));
            // Dropping first keeps CREATE USER from failing on an account left by an earlier run.
            admin->ExecSQL(QStringLiteral("DROP USER IF EXISTS %1").arg(account));
            admin->ExecSQL(QStringLiteral("CREATE USER %1 IDENTIFIED BY 'lesen'").arg(account));
            // The user may only SELECT in the test database and cannot create or drop tables.
            admin->ExecSQL(QStringLiteral("GRANT SELECT ON `%1`.* TO %2").arg(db.database, account));
        }
    }

    bool testTableExists()
    {
        QStringList tables;
        admin->GetTableNames(tables, false, true);
        return tables.contains(QStringLiteral("kvtTestTabelle"));
    }

    int tableCount()
    {
        QStringList tables;
        admin->GetTableNames(tables, false, false);
        return int(tables.size());
    }

    // Chooses MySQL before typing the values, then starts the connect and the check.
    void connect(TForm_sql_settings &dialog, const QString &user, const QString &password)
    {
        pickProvider(dialog, QStringLiteral("MySQL"));
        typeInputs(dialog, user, password, db.host, QString::number(db.port), db.database);
        dialog.btConnect->Click();
    }

    MySqlConfig db;
    std::unique_ptr<TUniConnection> admin;
};

TEST_F(MariaDbWriteCheck, FullRightsPassAllFiveStepsGreenWithTheTableCount)
{
    const auto dialog = openDialog();
    connect(*dialog, db.user, db.password);
    EXPECT_TRUE(messages.requests().empty()) << messageTexts().join("").toStdString();
    EXPECT_EQ(dialog->Shape1->BrushColor(), green);
    EXPECT_EQ(marks(*dialog), QStringList({"OK", "OK", "OK", "OK", "OK"}));
    EXPECT_EQ(routines(*dialog), kRoutines);
    // The caption of row 1 holds the CREATE statement, with the table name in backquotes.
    EXPECT_TRUE(dialog->ListView1->ItemCaption(1).startsWith(QLatin1String("CREATE TABLE `kvtTestTabelle`")));
    // The last step dropped the test table again.
    EXPECT_FALSE(testTableExists());
    EXPECT_FALSE(dialog->lblAnzahlTabellen->isHidden());
    // The label's count must equal the admin's table count, taken after the test table is gone.
    EXPECT_EQ(dialog->lblAnzahlTabellen->Caption(), QStringLiteral("(%1 Tabellen)").arg(tableCount()));
    EXPECT_TRUE(dialog->TBok->isEnabled());
}

TEST_F(MariaDbWriteCheck, AUserWhoMayOnlyReadFailsAtTheCreateWithTheServersMessage)
{
    createReadingUser();
    const auto dialog = openDialog();
    connect(*dialog, QStringLiteral("kvt_leser"), QStringLiteral("lesen"));
    // DROP TABLE IF EXISTS succeeds with no table present; the denied CREATE fails and every later
    // step is marked FAILED.
    EXPECT_EQ(marks(*dialog), QStringList({"OK", "FAILED", "FAILED", "FAILED", "FAILED"}));
    // Exactly one error, and its text begins with the server's own message.
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(messages.requests()[0].kind, kvt::MessageKind::Error);
    EXPECT_TRUE(
        messages.requests()[0].text.startsWith(QLatin1String("CREATE command denied to user 'kvt_leser'")))
        << messageTexts().join("").toStdString();
    EXPECT_EQ(dialog->Shape1->BrushColor(), yellow);
    EXPECT_TRUE(dialog->lblAnzahlTabellen->isHidden());
    EXPECT_FALSE(dialog->TBok->isEnabled());
}

TEST_F(MariaDbWriteCheck, ALeftoverTestTableIsDroppedByTheFirstStep)
{
    admin->ExecSQL(QStringLiteral("CREATE TABLE kvtTestTabelle (id INT PRIMARY KEY, `text` VARCHAR(300))"));
    admin->ExecSQL(QStringLiteral("INSERT INTO kvtTestTabelle VALUES (7, 'alt')"));
    const auto dialog = openDialog();
    connect(*dialog, db.user, db.password);
    EXPECT_TRUE(messages.requests().empty()) << messageTexts().join("").toStdString();
    EXPECT_EQ(marks(*dialog), QStringList({"OK", "OK", "OK", "OK", "OK"}));
    EXPECT_EQ(dialog->Shape1->BrushColor(), green);
    EXPECT_FALSE(testTableExists());
}

// A reading user cannot drop the leftover table, so all five steps fail and the table survives.
TEST_F(MariaDbWriteCheck, ALeftoverTableAUserMayNotDropFailsAtTheFirstStep)
{
    admin->ExecSQL(QStringLiteral("CREATE TABLE kvtTestTabelle (id INT PRIMARY KEY)"));
    createReadingUser();
    const auto dialog = openDialog();
    connect(*dialog, QStringLiteral("kvt_leser"), QStringLiteral("lesen"));
    EXPECT_EQ(marks(*dialog), QStringList({"FAILED", "FAILED", "FAILED", "FAILED", "FAILED"}));
    EXPECT_EQ(dialog->Shape1->BrushColor(), yellow);
    EXPECT_TRUE(testTableExists());
}

TEST(WriteCheckDialects, OracleAndMySqlStatements)
{
    // Oracle has no DROP IF EXISTS; the block re-raises every error except SQLCODE -942, the one
    // Oracle gives for a missing table.
    const QString drop = QStringLiteral("BEGIN EXECUTE IMMEDIATE 'DROP TABLE kvtTestTabelle'; EXCEPTION WHEN "
                                        "OTHERS THEN IF SQLCODE != -942 THEN RAISE; END IF; END;");
    EXPECT_EQ(
        kvt::sql::OracleProvider().writeCheckStatements(QSqlDatabase()),
        QStringList({drop,
                     "CREATE TABLE kvtTestTabelle (id NUMBER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                     "text NVARCHAR2(300) NULL)",
                     "INSERT INTO kvtTestTabelle (text) VALUES ('Testeintrag')",
                     "SELECT * FROM kvtTestTabelle", drop}));
    const QStringList mysql = kvt::sql::MySqlProvider::writeCheckStatementsFor(false);
    ASSERT_EQ(mysql.size(), 5);
    EXPECT_EQ(mysql.at(0), QStringLiteral("DROP TABLE IF EXISTS `kvtTestTabelle`"));
    // The last step repeats the first drop.
    EXPECT_EQ(mysql.at(4), mysql.at(0));

    // Every provider's check comes with the same five routines.
    for (const char *provider : {"MySQL", "Oracle", "SQL Server"}) {
        SCOPED_TRACE(provider);
        QStringList names;
        // Each provider's steps are built with a default QSqlDatabase, and only the routine
        // captions are compared.
        for (const kvt::sql::WriteCheckStep &step : kvt::sql::writeCheckSteps(
                 *TUniProviders::GetProvider(QString::fromLatin1(provider)), QSqlDatabase()))
            names << step.routine;
        EXPECT_EQ(names, kRoutines);
    }
}

} // namespace
} // namespace kvt::test
