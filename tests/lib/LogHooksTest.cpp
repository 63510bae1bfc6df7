// The data-set hooks: the DBF table and the query component hand their inserts, edits and deletions
// to the log manager; the rows reach "m0LogQueue" in the test MariaDB and decode to the changed
// record. Components without a log manager refuse to open unless they are not logged.

#include "lib/KVTdatabase.h"
#include "platform/dbf/DbfTable.h"
#include "platform/rtl/Exceptions.h"
#include "tests/lib/LogTestSupport.h"
#include "tests/support/SqlTestSupport.h"
#include "tests/support/TestDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvt::test;

namespace {

// Runs open and returns the message of the Exception it throws, after checking that the data set
// stayed closed. An empty string means opening succeeded; exceptions of other types pass through.
QString openingError(TDataSet &data, const std::function<void()> &open)
{
    try {
        open();
    } catch (const Exception &error) {
        EXPECT_FALSE(data.Active());
        return error.Message();
    }
    return QString();
}

TEST(LogHooks, ComponentsTakeTheGlobalLogManagerThatExistsWhenTheyAreCreated)
{
    // Components read GlobalLogManager when they are constructed, so this test needs it unset at
    // the start and leaves it null again at the end for the tests after it.
    ASSERT_EQ(GlobalLogManager, nullptr);
    QTemporaryDir dir;
    kvt::dbf::DbfTable::CreateTable(dir.filePath(QStringLiteral("KUNDEN.DBF")), {{"NR", 'N', 5, 0}}, {});
    TKVTApolloTable before;
    EXPECT_EQ(before.LogManager(), nullptr);
    before.setDatabaseName(dir.path());
    before.setTableName(QStringLiteral("KUNDEN.DBF"));
    // before was built while no global manager existed and keeps none, so opening it in the
    // default log mode is refused.
    EXPECT_EQ(openingError(before, [&] { before.Open(); }),
              QStringLiteral("KVTLogManger wurde nicht definiert!"));
    // With logging off, the missing manager no longer stops the open.
    before.setLogMode(TLogMode::lmOff);
    before.Open();
    EXPECT_TRUE(before.Active());

    InitializeKVTdatabase();
    ASSERT_NE(GlobalLogManager, nullptr);
    {
        // These two live in an inner scope so they are destroyed before FinalizeKVTdatabase clears
        // the manager they took.
        TKVTApolloTable table;
        TKVTUniQuery query;
        EXPECT_EQ(table.LogManager(), GlobalLogManager);
        EXPECT_EQ(query.LogManager(), GlobalLogManager);
        EXPECT_EQ(query.LogMode(), TLogMode::lmFiltered);
    }
    FinalizeKVTdatabase();
    EXPECT_EQ(GlobalLogManager, nullptr);
}

// ---------------------------------------------------------------------------------------------------
// DBF tables

class DbfHooksDb : public ::testing::Test
{
protected:
    // Only the directory of logged goes on the manager's list, so its tables count as listed and
    // those in other do not; each directory gets the table under both spellings of its name.
    void SetUp() override
    {
        KVT_REQUIRE_TEST_DATABASE_INTO(config);
        app = mysqlConnection(config);
        app->Connect();
        createLogTable(*app);
        manager = std::make_unique<TKVTLogManager>();
        manager->setQueueConnection(app.get());
        manager->setActive(true);
        manager->LogList()->Add(logged.path());
        for (const QTemporaryDir *dir : {&logged, &other})
            for (const char *name : {"Kunden.DBF", "kunden.dbf"})
                kvt::dbf::DbfTable::CreateTable(dir->filePath(QString::fromLatin1(name)),
                                                {{"NR", 'N', 5, 0}, {"NAME", 'C', 20, 0}}, {});
    }
    void TearDown() override
    {
        manager.reset(); // its worker and private connection end before the tables go
        if (app && app->Connected())
            app->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS m0LogQueue"));
    }

    std::unique_ptr<TKVTApolloTable> open(const QTemporaryDir &dir, const QString &tableName)
    {
        auto table = std::make_unique<TKVTApolloTable>();
        table->setLogManager(manager.get());
        table->setDatabaseName(dir.path());
        table->setTableName(tableName);
        table->Open();
        return table;
    }

    // The worker writes asynchronously, so rows are read only after the post queue has emptied; a
    // timeout is reported as a failure, but the rows are still read.
    std::vector<LogRow> rows()
    {
        EXPECT_TRUE(waitUntil([&] { return manager->PostLogQueue()->Count() == 0; }));
        return logRows(*app);
    }

    MySqlConfig config;
    std::unique_ptr<TUniConnection> app;
    std::unique_ptr<TKVTLogManager> manager;
    QTemporaryDir logged;
    QTemporaryDir other;
};

TEST_F(DbfHooksDb, InsertEditAndDeleteOfATableInTheListAreLoggedWithTheirRecord)
{
    const auto table = open(logged, QStringLiteral("Kunden.DBF"));
    table->AppendRecord({1, QStringLiteral("Anna")});
    table->AppendRecord({2, QStringLiteral("Bert")});
    table->First();
    table->Edit();
    table->FieldByName(QStringLiteral("NAME"))->setAsString(QStringLiteral("Anne"));
    table->Post();
    table->Delete(); // the first record; the table then stands on the second
    EXPECT_EQ(table->FieldByName(QStringLiteral("NR"))->AsInteger(), 2);

    // One row is written per change, in the order the changes were made.
    const std::vector<LogRow> written = rows();
    ASSERT_EQ(written.size(), 4u);
    const struct
    {
        TLogAction action;
        int nr;
        const char *name;
    } expected[] = {
        {TLogAction::laInsert, 1, "Anna"},
        {TLogAction::laInsert, 2, "Bert"},
        {TLogAction::laEdit, 1, "Anne"},
        {TLogAction::laDelete, 1, "Anne"}, // the deleted record, not the one the table moved to
    };
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written[i].action, int(expected[i].action)) << i;
        // Each row's data decodes to a one-record data set with the table's own field definitions.
        const auto data = decodeData(written[i].data);
        EXPECT_EQ(data->RecordCount(), 1);
        EXPECT_EQ(data->FieldDefs().GetItemNames(), QStringList({"NR", "NAME"}));
        EXPECT_EQ(data->FieldByName(QStringLiteral("NR"))->AsInteger(), expected[i].nr) << i;
        // NAME is a 20-character 'C' field, so its stored value is padded and is compared trimmed.
        EXPECT_EQ(data->FieldByName(QStringLiteral("NAME"))->AsString().trimmed(),
                  QString::fromLatin1(expected[i].name))
            << i;
        const std::vector<TLogTable> tables = decodeTables(written[i].tables);
        ASSERT_EQ(tables.size(), 1u);
        // The table name is logged in lower case although the table was opened as "Kunden.DBF".
        // There is one table entry per row, with Changed 1 for every action.
        EXPECT_EQ(tables[0].nameText(), QStringLiteral("kunden.dbf"));
        EXPECT_EQ(tables[0].Changed, 1);
    }
}

TEST_F(DbfHooksDb, ATableOutsideTheListIsLoggedOnlyInModeAll)
{
    // other is not on the log list, so in the default mode neither the append nor the delete
    // produces a row.
    const auto outside = open(other, QStringLiteral("Kunden.DBF"));
    outside->AppendRecord({1, QStringLiteral("Anna")});
    outside->First();
    outside->Delete();
    EXPECT_TRUE(rows().empty());

    // A name without extension is logged with ".dbf" appended.
    const auto all = open(other, QStringLiteral("kunden"));
    // The mode is changed after Open and the next append is logged, so the mode in effect at the
    // time of the change is what counts.
    all->setLogMode(TLogMode::lmAll);
    all->AppendRecord({3, QStringLiteral("Carl")});
    const std::vector<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(decodeTables(written[0].tables).at(0).nameText(), QStringLiteral("kunden.dbf"));
}

// ---------------------------------------------------------------------------------------------------
// Queries

class QueryHooksDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KVT_REQUIRE_TEST_DATABASE_INTO(config);
        app = mysqlConnection(config);
        app->Connect();
        createLogTable(*app);
        app->ExecSQL(QStringLiteral("CREATE OR REPLACE TABLE kvt_log_q (id INT AUTO_INCREMENT PRIMARY KEY, "
                                    "zahl INT, gleich INT, name VARCHAR(20), leer INT NULL) ENGINE=InnoDB"));
        // Row id 1 gets zahl and gleich 5, name "Anna" and leer NULL. This gives the edit test a
        // column to change, one set back to its old value, a text column and a null one.
        app->ExecSQL(QStringLiteral("INSERT INTO kvt_log_q (zahl, gleich, name) VALUES (5, 5, 'Anna')"));
        // No directory is added to this manager's list, yet the query tests below are logged in
        // the default mode all the same.
        manager = std::make_unique<TKVTLogManager>();
        manager->setQueueConnection(app.get());
        manager->setActive(true);
    }
    void TearDown() override
    {
        manager.reset(); // its worker and private connection end before the tables go
        if (app && app->Connected())
            app->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS m0LogQueue, kvt_log_q"));
    }

    // A null logManager is accepted so that the refusal on opening can be tested.
    std::unique_ptr<TKVTUniQuery> query(TKVTLogManager *logManager)
    {
        auto q = std::make_unique<TKVTUniQuery>();
        q->setLogManager(logManager);
        q->setConnection(app.get());
        q->SQL().setText(QStringLiteral("SELECT id, zahl, gleich, name, leer FROM kvt_log_q"));
        return q;
    }

    std::vector<LogRow> rows()
    {
        EXPECT_TRUE(waitUntil([&] { return manager->PostLogQueue()->Count() == 0; }));
        return logRows(*app);
    }

    // "column=changed" per entry of a row's tables.
    static QStringList columns(const LogRow &row)
    {
        QStringList result;
        for (const TLogTable &entry : decodeTables(row.tables))
            result << entry.nameText() + u'=' + QString::number(entry.Changed);
        return result;
    }

    MySqlConfig config;
    std::unique_ptr<TUniConnection> app;
    std::unique_ptr<TKVTLogManager> manager;
};

TEST_F(QueryHooksDb, OpeningNeedsALogManagerUnlessNotLoggedAndThenAsksForUniqueRecords)
{
    const auto without = query(nullptr);
    EXPECT_EQ(openingError(*without, [&] { without->Execute(); }),
              QStringLiteral("KVTLogManger wurde nicht definiert!"));
    without->setLogMode(TLogMode::lmOff);
    without->Execute();
    EXPECT_TRUE(without->Active());
    // UniqueRecords is not set at all for a query that is not logged; only the logged query below
    // gets it, with the value "True".
    EXPECT_EQ(without->SpecificOptions().IndexOfName(QStringLiteral("UniqueRecords")), -1);

    const auto logged = query(manager.get());
    logged->Execute();
    EXPECT_EQ(logged->SpecificOptions().Values(QStringLiteral("UniqueRecords")), QStringLiteral("True"));
}

TEST_F(QueryHooksDb, AnEditLogsWhichColumnsChanged)
{
    const auto q = query(manager.get());
    q->Execute();
    q->Edit();
    q->FieldByName(QStringLiteral("zahl"))->setAsInteger(7);
    q->FieldByName(QStringLiteral("gleich"))->setAsInteger(5);
    q->FieldByName(QStringLiteral("leer"))->setAsInteger(1);
    // Post makes one edit row: zahl goes from 5 to 7 and leer from NULL to 1, while gleich is set
    // to its old 5 again and name is not touched.
    q->Post();

    const std::vector<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].action, int(TLogAction::laEdit));
    // An unchanged integer is unchanged; a text column of the 8-bit kind always counts as changed;
    // a column whose old value was null counts as changed.
    EXPECT_EQ(columns(written[0]), QStringList({"kvt_log_q.id=0", "kvt_log_q.zahl=1", "kvt_log_q.gleich=0",
                                                "kvt_log_q.name=1", "kvt_log_q.leer=1"}));
    // The data holds the record as posted, with the new 7 and the untouched name.
    const auto data = decodeData(written[0].data);
    EXPECT_EQ(data->FieldByName(QStringLiteral("zahl"))->AsInteger(), 7);
    EXPECT_EQ(data->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Anna"));
}

TEST_F(QueryHooksDb, AnInsertLogsEveryColumnAsChanged)
{
    const auto q = query(manager.get());
    q->Execute();
    q->Append();
    q->FieldByName(QStringLiteral("zahl"))->setAsInteger(9);
    q->FieldByName(QStringLiteral("name"))->setAsString(QStringLiteral("Bert"));
    // On an insert every column is marked changed, including id, gleich and leer, which this test
    // never sets.
    q->Post();
    const std::vector<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].action, int(TLogAction::laInsert));
    EXPECT_EQ(columns(written[0]), QStringList({"kvt_log_q.id=1", "kvt_log_q.zahl=1", "kvt_log_q.gleich=1",
                                                "kvt_log_q.name=1", "kvt_log_q.leer=1"}));
    EXPECT_EQ(decodeData(written[0].data)->FieldByName(QStringLiteral("name"))->AsString(),
              QStringLiteral("Bert"));
}

TEST_F(QueryHooksDb, ADeletionIsLoggedWithTheRecordBeforeItIsGone)
{
    const auto q = query(manager.get());
    q->Execute();
    // Delete removes the only row, yet the logged data below still holds its values: id 1, zahl 5
    // and "Anna".
    q->Delete();
    EXPECT_TRUE(q->IsEmpty());

    const std::vector<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].action, int(TLogAction::laDelete));
    const auto data = decodeData(written[0].data);
    EXPECT_EQ(data->FieldByName(QStringLiteral("id"))->AsInteger(), 1);
    EXPECT_EQ(data->FieldByName(QStringLiteral("zahl"))->AsInteger(), 5);
    EXPECT_EQ(data->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Anna"));
}

TEST_F(QueryHooksDb, AQueryNotLoggedMakesNoRows)
{
    const auto q = query(manager.get());
    // lmOff on this query keeps its edit out of the log.
    q->setLogMode(TLogMode::lmOff);
    q->Execute();
    q->Edit();
    q->FieldByName(QStringLiteral("zahl"))->setAsInteger(6);
    q->Post();
    // With the manager inactive, a second query in the default mode is not logged when it deletes
    // either.
    manager->setActive(false);
    const auto filtered = query(manager.get());
    filtered->Execute();
    filtered->Delete();
    EXPECT_TRUE(rows().empty());
}

} // namespace
