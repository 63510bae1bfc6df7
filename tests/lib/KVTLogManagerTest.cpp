// The log manager: its switches, the directory list, which changes it logs, and information entries
// (with the patient look-up in a real "msppp" table).

#include "lib/KVTdatabase.h"
#include "platform/data/ClientDataSet.h"
#include "platform/dbf/DbfTable.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "tests/lib/LogTestSupport.h"
#include "tests/support/SqlTestSupport.h"
#include "tests/support/TestDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvt::test;

namespace {

// Number of jobs waiting in the post queue; the tests count log entries made through it.
int queued(const TKVTLogManager &manager)
{
    return manager.PostLogQueue()->Count();
}

TEST(KVTLogManager, StartsSwitchedOffWithoutConnection)
{
    const TKVTLogManager manager;
    EXPECT_FALSE(manager.Active());
    EXPECT_FALSE(manager.Debug());
    EXPECT_EQ(manager.QueueConnection(), nullptr);
    EXPECT_TRUE(manager.TmpDir().isEmpty());
    EXPECT_EQ(manager.LogList()->Count(), 0);
    ASSERT_NE(manager.LogUser(), nullptr);
    // The queue begins suspended; with no connection the tests below read their job counts from
    // it.
    EXPECT_TRUE(manager.PostLogQueue()->Suspended());
}

TEST(KVTLogManager, LogListLinesAreLoweredAndEndInADelimiter)
{
    TKVTLogManager manager;
    TStringList *list = manager.LogList();
    // Each line is lowered and gets a trailing slash, also for non-ASCII letters (ÄRZTE becomes
    // ärzte) and for lines added by setText.
    list->Add(QStringLiteral("/Daten/Lager"));
    list->Add(QStringLiteral("/DATEN/ÄRZTE/"));
    list->Add(QString()); // an empty line stays empty: it names no directory
    list->setText(list->Text() + QStringLiteral("/Neu\r\n"));
    EXPECT_EQ(list->toQStringList(),
              QStringList({"/daten/lager/", QString::fromUtf8("/daten/ärzte/"), "", "/neu/"}));

    // A list handed in is copied; it stays its owner's and unchanged.
    auto given = std::make_unique<TStringList>(QStringList({"/Praxis/A"}));
    // setLogList copies the lines: the given list stays as it was, may be destroyed, and LogList
    // keeps returning the same object.
    manager.setLogList(given.get());
    EXPECT_EQ(given->toQStringList(), QStringList({"/Praxis/A"}));
    given.reset();
    EXPECT_EQ(list->toQStringList(), QStringList({"/praxis/a/"}));
    EXPECT_EQ(manager.LogList(), list);

    // TmpDir gets a trailing slash only when it has none.
    manager.setTmpDir(QStringLiteral("/tmp/log"));
    EXPECT_EQ(manager.TmpDir(), QStringLiteral("/tmp/log/"));
    manager.setTmpDir(QStringLiteral("/tmp/log/"));
    EXPECT_EQ(manager.TmpDir(), QStringLiteral("/tmp/log/"));
}

TEST(KVTLogManager, DbfChangesAreLoggedByModeSwitchAndDirectoryList)
{
    QTemporaryDir logged, other;
    for (const QTemporaryDir *dir : {&logged, &other})
        kvt::dbf::DbfTable::CreateTable(dir->filePath(QStringLiteral("KUNDEN.DBF")), {{"NR", 'N', 5, 0}}, {});
    TKVTLogManager manager;
    // Written in other letters than the folder has: the list and the table's folder are both lowered.
    manager.LogList()->Add(logged.path().toUpper());
    const auto table = [&](const QTemporaryDir &dir) {
        auto t = std::make_unique<TKVTApolloTable>();
        t->setLogMode(TLogMode::lmOff);
        t->setDatabaseName(dir.path());
        t->setTableName(QStringLiteral("KUNDEN.DBF"));
        t->Open();
        // Each table gets one record with logging off, so building them makes no jobs.
        t->AppendRecord({1});
        return t;
    };
    const auto inList = table(logged);
    const auto outside = table(other);
    TClientDataSet memory;
    memory.FieldDefs().Add(QStringLiteral("NR"), TFieldType::ftInteger);
    memory.CreateDataSet();
    memory.AppendRecord({1});

    // Worked cases: an inactive manager and lmOff make no job; lmFiltered logs only tables in a
    // listed folder; lmAll also logs a table outside the list; the client data set never makes a
    // job. Two jobs in all.
    const struct
    {
        bool active;
        TLogMode mode;
        TDataSet *data;
        int jobs;
    } cases[] = {
        {false, TLogMode::lmAll, inList.get(), 0},
        {false, TLogMode::lmFiltered, inList.get(), 0},
        {true, TLogMode::lmOff, inList.get(), 0},
        {true, TLogMode::lmFiltered, inList.get(), 1},
        {true, TLogMode::lmFiltered, outside.get(), 0},
        {true, TLogMode::lmAll, outside.get(), 1},
        {true, TLogMode::lmAll, &memory, 0},
        {true, TLogMode::lmFiltered, &memory, 0},
    };
    int expected = 0;
    for (const auto &c : cases) {
        manager.setActive(c.active);
        manager.setDBFLogJob(TLogAction::laEdit, c.mode, c.data);
        // The expected count is cumulative because queued jobs are never taken off the suspended
        // queue.
        expected += c.jobs;
        EXPECT_EQ(queued(manager), expected) << c.active << " " << int(c.mode);
    }
}

TEST(KVTLogManager, AJobThatCannotBeMadeIsDroppedSilently)
{
    QTemporaryDir dir;
    kvt::dbf::DbfTable::CreateTable(dir.filePath(QStringLiteral("KUNDEN.DBF")),
                                    {{"NR", 'N', 5, 0}, {"NAME", 'C', 10, 0}}, {});
    TKVTLogManager manager;
    manager.setActive(true);
    TKVTApolloTable table;
    table.setLogManager(&manager);
    table.setLogMode(TLogMode::lmAll);
    // Only NR of the two fields is given to the table; with no TmpDir set, the log copy this needs
    // cannot be made.
    auto *nr = new TIntegerField(&table); // shows one of two fields: needs a temporary table
    nr->setFieldName(QStringLiteral("NR"));
    nr->setDataSet(&table);
    table.setDatabaseName(dir.path());
    table.setTableName(QStringLiteral("KUNDEN.DBF"));
    table.Open();
    // No TmpDir: the copy is refused; the append goes on without a log row.
    EXPECT_NO_THROW(table.AppendRecord({5}));
    EXPECT_EQ(table.FieldByName(QStringLiteral("NR"))->AsInteger(), 5);
    EXPECT_EQ(queued(manager), 0);
}

TEST(KVTLogManager, InformationEntriesFollowActiveAndDebug)
{
    TKVTLogManager manager;
    // Inactive, none of the overloads queues anything.
    manager.setLogInfo(TLogInfoID::liReorg, TLogAction::laInfo);
    manager.setLogInfo(TLogInfoID::liReorg, QStringLiteral("x"), TLogAction::laInfo);
    manager.setLogInfo(TLogInfoID::liReorg, 3, QStringLiteral("x"), TLogAction::laInfo);
    // Switched off, the patient look-up neither tests the connection nor looks anything up.
    EXPECT_NO_THROW(
        manager.setLogInfo(TLogInfoID::liReorg, QStringLiteral("4711"), QString(), TLogAction::laInfo, -1));
    EXPECT_EQ(queued(manager), 0);

    manager.setActive(true);
    // Active but without Debug, laDebug entries are dropped; with Debug on both the debug and the
    // info entry are queued.
    manager.setLogInfo(TLogInfoID::liReorg, QStringLiteral("x"), TLogAction::laDebug);
    EXPECT_EQ(queued(manager), 0);
    manager.setDebug(true);
    manager.setLogInfo(TLogInfoID::liReorg, QStringLiteral("x"), TLogAction::laDebug);
    manager.setLogInfo(TLogInfoID::liReorg, TLogAction::laInfo);
    EXPECT_EQ(queued(manager), 2);
}

TEST(KVTLogManager, ThePatientLookUpNeedsAConnectedConnection)
{
    TKVTLogManager manager;
    manager.setActive(true);
    // Returns the message of the exception the look-up throws, or an empty text when none is
    // thrown.
    const auto message = [&] {
        try {
            manager.setLogInfo(TLogInfoID::liBasisdoku, QStringLiteral("4711"), QString(), TLogAction::laInfo,
                               -1);
        } catch (const Exception &error) {
            return error.Message();
        }
        return QString();
    };
    // Without a connection, then with one that is not connected, the look-up fails with a message
    // of its own and nothing is queued.
    EXPECT_EQ(message(), QStringLiteral("Keine Datenbank gesetzt!"));
    TUniConnection closed;
    manager.setQueueConnection(&closed);
    EXPECT_EQ(manager.QueueConnection(), &closed);
    EXPECT_EQ(message(), QStringLiteral("Keine Verbindung zur Datenbank!"));
    EXPECT_EQ(queued(manager), 0);
}

// --- information entries in the log table

class KVTLogManagerDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KVT_REQUIRE_TEST_DATABASE_INTO(config);
        app = mysqlConnection(config);
        app->Connect();
        createLogTable(*app);
        createPatientTable(*app);
        // msppp rows: id 17 for number 4711 with 1, id 18 for O'Brien with 1, and id 19 for 4711
        // with 2; the third column is what the mnr argument is matched against.
        app->ExecSQL(QStringLiteral("INSERT INTO msppp VALUES (17, '4711', 1), (18, 'O''Brien', 1), "
                                    "(19, '4711', 2)"));
        manager = std::make_unique<TKVTLogManager>();
        manager->setQueueConnection(app.get());
        manager->setActive(true);
    }
    void TearDown() override
    {
        // The manager goes first, while the connection and both tables still exist.
        manager.reset();
        if (app && app->Connected())
            app->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS m0LogQueue, msppp"));
    }

    // The information records written, after the queue has written everything.
    std::vector<std::unique_ptr<TClientDataSet>> entries()
    {
        // Waits for the queue to empty, then expects each log row to be an laInfo entry for the
        // single table memloginfo.dbf with Changed 1.
        EXPECT_TRUE(waitUntil([&] { return queued(*manager) == 0; }));
        std::vector<std::unique_ptr<TClientDataSet>> result;
        for (const LogRow &row : logRows(*app)) {
            EXPECT_EQ(row.action, int(TLogAction::laInfo));
            const std::vector<TLogTable> tables = decodeTables(row.tables);
            EXPECT_EQ(tables.size(), 1u);
            if (!tables.empty()) {
                EXPECT_EQ(tables[0].nameText(), QStringLiteral("memloginfo.dbf"));
                EXPECT_EQ(tables[0].Changed, 1);
            }
            result.push_back(decodeData(row.data));
        }
        return result;
    }

    MySqlConfig config;
    std::unique_ptr<TUniConnection> app;
    std::unique_ptr<TKVTLogManager> manager;
};

TEST_F(KVTLogManagerDb, InformationEntriesCarryAreaTextAndPatientId)
{
    // Three entries in call order: no patient argument, patient 0 and patient 12.
    manager->setLogInfo(TLogInfoID::liAktuellePatienten, TLogAction::laInfo);
    manager->setLogInfo(TLogInfoID::liDelete, 0, QStringLiteral("Patient null"), TLogAction::laInfo);
    manager->setLogInfo(TLogInfoID::liDruckvorlagen, 12, QStringLiteral("zwölf"), TLogAction::laInfo);
    const auto written = entries();
    ASSERT_EQ(written.size(), 3u);

    const TClientDataSet &first = *written[0];
    EXPECT_EQ(first.FieldDefs().GetItemNames(),
              QStringList({"logInfoID", "logInfoText1", "logInfoText2", "logInfoPatID"}));
    EXPECT_EQ(first.FieldByName(QStringLiteral("logInfoText1"))->DataType(), TFieldType::ftString);
    // logInfoText1 is a string field of size 200.
    EXPECT_EQ(first.FieldByName(QStringLiteral("logInfoText1"))->Size(), 200);
    EXPECT_EQ(first.FieldByName(QStringLiteral("logInfoID"))->AsInteger(), 0);
    EXPECT_EQ(first.FieldByName(QStringLiteral("logInfoText1"))->AsString(),
              QStringLiteral("Aktuelle Aufenthalte"));
    EXPECT_TRUE(first.FieldByName(QStringLiteral("logInfoText2"))->IsNull() ||
                first.FieldByName(QStringLiteral("logInfoText2"))->AsString().isEmpty());
    EXPECT_TRUE(first.FieldByName(QStringLiteral("logInfoPatID"))->IsNull());
    // Patient 0 is written as a null id, not as 0; liDelete is stored as 16 and
    // liAktuellePatienten as 0.
    EXPECT_TRUE(written[1]->FieldByName(QStringLiteral("logInfoPatID"))->IsNull());
    EXPECT_EQ(written[1]->FieldByName(QStringLiteral("logInfoID"))->AsInteger(), 16);
    EXPECT_EQ(written[2]->FieldByName(QStringLiteral("logInfoText1"))->AsString(),
              QStringLiteral("Druckvorlangen"));
    EXPECT_EQ(written[2]->FieldByName(QStringLiteral("logInfoText2"))->AsString(),
              QString::fromUtf8("zwölf"));
    // The integer argument becomes logInfoPatID directly, with no look-up.
    EXPECT_EQ(written[2]->FieldByName(QStringLiteral("logInfoPatID"))->AsInteger(), 12);
}

TEST_F(KVTLogManagerDb, PatientNumbersAreLookedUpAsBoundValues)
{
    // MNr 2 for the log user, so mnr -1 looks up 4711 with 2 and finds id 19 instead of 17.
    manager->LogUser()->setMNr(2);
    const struct
    {
        const char *patNr;
        int mnr;
        int id; // 0: no patient id
    } cases[] = {
        {"4711", 1, 17},        {"O'Brien", 1, 18}, // a quote in the number finds its row
        {"4711", -1, 19},                           // the log user's MNr
        {"0815", 1, 0},                             // no such patient: the entry without id
        {"x' OR '1'='1", 1, 0},                     // the number is a value, never part of the statement
    };
    for (const auto &c : cases)
        manager->setLogInfo(TLogInfoID::liBasisdoku, QString::fromUtf8(c.patNr), QStringLiteral("Suche"),
                            TLogAction::laInfo, c.mnr);
    const auto written = entries();
    // One entry per call, in call order, whether or not a patient was found.
    ASSERT_EQ(written.size(), std::size(cases));
    for (size_t i = 0; i < written.size(); ++i) {
        const TField *patId = written[i]->FieldByName(QStringLiteral("logInfoPatID"));
        if (cases[i].id == 0)
            EXPECT_TRUE(patId->IsNull()) << cases[i].patNr;
        else
            EXPECT_EQ(patId->AsInteger(), cases[i].id) << cases[i].patNr;
    }
}

} // namespace
