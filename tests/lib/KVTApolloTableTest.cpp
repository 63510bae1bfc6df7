// TKVTApolloTable: creation, the table password, locks, id searches, structure text, counts,
// filters, value lists and whole-table field operations, on real tables in a temporary folder.

#include "KVTApolloTableTestSupport.h"
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

#include <QDir>
#include <QProcess>

using kvt::dbf::CreateOptions;
using kvt::dbf::DbfTable;
using kvt::dbf::FieldDef;
using kvt::test::appendRecord;

namespace {

// Fixture for these tests; gtest builds a fresh instance per test, so each test has its own
// temporary folder and may reuse table names such as KUNDEN.DBF.
class KVTApolloTableTest : public kvt::test::ApolloTableFixture
{
protected:
    // KUNDEN.DBF: NR N(6), NAME C(20), ALTER N(3), AKTIV L, FLAG L, NOTIZ M; tags NR and ALTER.
    void createCustomers(int count, const CreateOptions &options = {})
    {
        // The options are passed through unchanged, so a password in them makes KUNDEN.DBF an
        // encrypted table; TablePasswordOpensEncryptedTablesAndIsClearedOnClose relies on that.
        create(QStringLiteral("KUNDEN.DBF"),
               {{"NR", 'N', 6, 0},
                {"NAME", 'C', 20, 0},
                {"ALTER", 'N', 3, 0},
                {"AKTIV", 'L', 1, 0},
                {"FLAG", 'L', 1, 0},
                {"NOTIZ", 'M', 10, 0}},
               options);
        // t lives only until the end of this method, so every later open in the test works on a
        // separate instance.
        const auto t = open(QStringLiteral("KUNDEN.DBF"));
        // Record i gets NR i, NAME "Kunde i" and ALTER 100 - i, so ALTER falls as NR rises; with
        // five records ALTER runs 99, 98, 97, 96, 95, and the ALTER tag lists them in the reverse
        // of natural order.
        for (int i = 1; i <= count; ++i)
            appendRecord(*t, {{"NR", i}, {"NAME", QStringLiteral("Kunde %1").arg(i)}, {"ALTER", 100 - i}});
        t->IndexTag(QString(), QStringLiteral("NR"), QStringLiteral("NR"), 0, false);
        t->IndexTag(QString(), QStringLiteral("ALTER"), QStringLiteral("ALTER"), 0, false);
    }
};

} // namespace

TEST_F(KVTApolloTableTest, NewComponentIsClosedWithLogModeFilteredAndTakesTheGlobalLogManager)
{
    createCustomers(1);
    // A component built by its default constructor, not by the fixture's open, so the defaults
    // checked here are untouched: closed, lmFiltered, the global log manager and ttSXFOX.
    TKVTApolloTable table;
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(table.LogMode(), TLogMode::lmFiltered);
    ASSERT_NE(GlobalLogManager, nullptr);
    EXPECT_EQ(table.LogManager(), GlobalLogManager);
    EXPECT_EQ(table.TableType(), kvt::dbf::ttSXFOX);
    // Folder and table name alone are enough to open it while the log mode stays lmFiltered.
    table.setDatabaseName(dir.path());
    table.setTableName(QStringLiteral("KUNDEN.DBF"));
    table.Open();
    EXPECT_EQ(table.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Kunde 1"));
}

TEST_F(KVTApolloTableTest, TablePasswordOpensEncryptedTablesAndIsClearedOnClose)
{
    CreateOptions options;
    options.password = QStringLiteral("XTNqrsKB");
    createCustomers(2, options);
    // No options, so PLAIN.DBF has no password.
    create(QStringLiteral("PLAIN.DBF"), {{"NAME", 'C', 5, 0}});
    // The global setting holds the same text that encrypted KUNDEN.DBF.
    EXPECT_EQ(TablePassword(), QStringLiteral("XTNqrsKB"));

    auto table = open(QStringLiteral("KUNDEN.DBF"));
    EXPECT_TRUE(table->IsEncrypted(0));
    EXPECT_EQ(table->Password(), QStringLiteral("XTNqrsKB"));
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Kunde 1"));
    table->Close();
    // Close empties the instance's password.
    EXPECT_EQ(table->Password(), QString());
    EXPECT_EQ(open(QStringLiteral("PLAIN.DBF"))->Password(), QString()) << "a plain table gets no password";

    // With another global setting the encrypted table cannot be opened, which shows the setting,
    // not the creation options, is the key used on open.
    setTablePassword(QStringLiteral("anderes"));
    // Puts the global password back even when an expectation below fails, so later tests see the
    // usual setting.
    const auto restore = qScopeGuard([] { setTablePassword(QStringLiteral("XTNqrsKB")); });
    EXPECT_THROW(open(QStringLiteral("KUNDEN.DBF")), EApolloError) << "the setting is the key used";
    // An empty global password is refused outright.
    EXPECT_THROW(setTablePassword(QString()), EArgumentException);
}

TEST_F(KVTApolloTableTest, LockAllFailsOnARecordLockedByAnotherProcessAndKeepsNothingLocked)
{
    createCustomers(4);
    // A helper process opens KUNDEN.DBF in the folder and locks record 2; it prints "locked" once
    // it holds the lock and keeps it until its standard input is closed.
    QProcess holder;
    holder.start(QStringLiteral(KVT_LOCK_HOLDER),
                 {dir.path(), QStringLiteral("KUNDEN.DBF"), QStringLiteral("2")});
    // Waits up to ten seconds for the helper; its error output is shown if it never reports.
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << holder.readAllStandardError().toStdString();
    ASSERT_EQ(holder.readLine().trimmed(), "locked");

    auto table = open(QStringLiteral("KUNDEN.DBF"));
    table->Go(3);
    // Record 4 is locked by this instance before LockAll, so the check below shows that a failed
    // LockAll leaves even this earlier lock released.
    EXPECT_TRUE(table->RLock(4)) << "a lock of ours from before";
    EXPECT_FALSE(table->LockAll());
    for (int r = 1; r <= 4; ++r)
        EXPECT_FALSE(table->IsLocked(r)) << r;
    // The failed attempt leaves the current record at 3.
    EXPECT_EQ(table->RecNo(), 3);

    // Closing the helper's input makes it finish and give up record 2, after which LockAll
    // succeeds for all four records.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_TRUE(table->LockAll());
    for (int r = 1; r <= 4; ++r)
        EXPECT_TRUE(table->IsLocked(r)) << r;
    EXPECT_EQ(table->RecNo(), 3);
    table->UnlockAll();
    EXPECT_FALSE(table->IsLocked(1));
}

TEST_F(KVTApolloTableTest, IdSearchesUseASecondInstanceAndFindTheDescribedIds)
{
    create(QStringLiteral("IDS.DBF"), {{"NR", 'N', 6, 0}, {"KENN", 'C', 6, 0}});
    {
        const auto t = open(QStringLiteral("IDS.DBF"));
        // NR gets 5, 41, 17 and 7 in that natural order; KENN is the same number padded with zeros
        // to six digits, e.g. 41 becomes "000041".
        for (const int nr : {5, 41, 17, 7})
            appendRecord(*t, {{"NR", nr}, {"KENN", QStringLiteral("%1").arg(nr, 6, 10, QLatin1Char('0'))}});
        t->IndexTag(QString(), QStringLiteral("NR"), QStringLiteral("NR"), 0, false);
        // NRAB indexes NR like the NR tag but with true as the last argument, which changes the
        // results below.
        t->IndexTag(QString(), QStringLiteral("NRAB"), QStringLiteral("NR"), 0, true);
        t->IndexTag(QString(), QStringLiteral("KENN"), QStringLiteral("KENN"), 0, false);
    }
    auto table = open(QStringLiteral("IDS.DBF"));
    table->Go(2);
    const struct
    {
        const char *tag;
        int startId;
        int expected;
    } ids[] = {{"NR", 1, 42}, {"NR", 100, 100}, {"NRAB", 1, 6}, {"NRAB", 17, 0}};
    for (const auto &c : ids)
        EXPECT_EQ(table->getNewID(QStringLiteral("NR"), QString::fromLatin1(c.tag), c.startId), c.expected)
            << c.tag << " " << c.startId;
    const struct
    {
        int startId;
        const char *expected;
    } keys[] = {{7, "000008"}, {8, "000008"}, {6, "000006"}, {1234567, "234567"}};
    for (const auto &c : keys)
        EXPECT_EQ(table->getNewStringID(QStringLiteral("egal"), QStringLiteral("KENN"), c.startId),
                  QString::fromLatin1(c.expected))
            << c.startId;
    // The searches leave this instance where the caller put it: record 2, natural order (0) and
    // browse state.
    EXPECT_EQ(table->RecNo(), 2) << "the caller's table does not move";
    EXPECT_EQ(table->IndexOrd(), 0);
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);

    create(QStringLiteral("LEER.DBF"), {{"NR", 'N', 6, 0}, {"KENN", 'C', 6, 0}});
    {
        const auto empty = open(QStringLiteral("LEER.DBF"));
        empty->IndexTag(QString(), QStringLiteral("NR"), QStringLiteral("NR"), 0, false);
        empty->IndexTag(QString(), QStringLiteral("KENN"), QStringLiteral("KENN"), 0, false);
    }
    const auto empty = open(QStringLiteral("LEER.DBF"));
    // On a table without records, start 0 gives id 1 and string start 7 gives "000007".
    EXPECT_EQ(empty->getNewID(QStringLiteral("NR"), QStringLiteral("NR"), 0), 1);
    EXPECT_EQ(empty->getNewStringID(QStringLiteral("KENN"), QStringLiteral("KENN"), 7),
              QStringLiteral("000007"));
}

TEST_F(KVTApolloTableTest, IdSearchWithoutIndexStartsAfterTheRecordCount)
{
    // Runs once with ids 1 to 10 and once with 1 to 9 plus 11; both tables hold ten records.
    for (const bool gap : {false, true}) {
        SCOPED_TRACE(gap ? "ids 1 to 9 and 11" : "ids 1 to 10");
        const QString name = gap ? QStringLiteral("LUECKE.DBF") : QStringLiteral("VOLL.DBF");
        create(name, {{"NR", 'N', 6, 0}});
        const auto table = open(name);
        for (int i = 1; i <= 10; ++i)
            appendRecord(*table, {{"NR", gap && i == 10 ? 11 : i}});
        // Ten records make the search start at 11: free in the first table, taken in the second,
        // which gives 12.
        EXPECT_EQ(table->getNewIDwithoutIndex(QStringLiteral("NR"), 1), gap ? 12 : 11);
    }
}

TEST_F(KVTApolloTableTest, StructureTextListsTheFieldsWithAndWithoutHeading)
{
    create(QStringLiteral("KUNDEN.DBF"),
           {{"NAME", 'C', 20, 0}, {"BETRAG", 'N', 10, 2}, {"NOTIZ", 'M', 10, 0}});
    // One line per field in definition order: name, type letter, length and decimals,
    // tab-separated and ended by CR LF.
    const QString fields = QStringLiteral("NAME\tC\t20\t0\r\nBETRAG\tN\t10\t2\r\nNOTIZ\tM\t10\t0\r\n");
    const QString heading = QStringLiteral("Tabelle: %1/KUNDEN.DBF\r\n\r\n").arg(dir.path());
    // A folder given with or without a trailing slash yields the same heading with a single slash
    // before the table name.
    for (const QString &folder : {dir.path(), dir.path() + u'/'}) {
        TKVTApolloTable table;
        table.setLogMode(TLogMode::lmOff);
        table.setDatabaseName(folder);
        table.setTableName(QStringLiteral("KUNDEN.DBF"));
        table.Open();
        EXPECT_EQ(table.getTableStructureText(true), heading + fields) << folder.toStdString();
        EXPECT_EQ(table.getTableStructureText(false), fields);
    }

    const QString before = QDir::currentPath();
    // Restores the working directory even when the ASSERT below ends the test early.
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    TKVTApolloTable table;
    table.setLogMode(TLogMode::lmOff);
    // No database name: the table is found in the working directory and the heading shows no
    // folder, only "/KUNDEN.DBF".
    table.setTableName(QStringLiteral("KUNDEN.DBF"));
    table.Open();
    EXPECT_EQ(table.getTableStructureText(true), QStringLiteral("Tabelle: /KUNDEN.DBF\r\n\r\n") + fields);

    const QString file = path(QStringLiteral("struktur.txt"));
    // With false the file holds only the field lines, written as Latin-1 bytes.
    table.SaveTableStructureToFile(file, false);
    EXPECT_EQ(kvt::readFileBytes(file), fields.toLatin1());
}

TEST_F(KVTApolloTableTest, CountsOfMemosAndPassesAndTheDatabaseDirectory)
{
    createCustomers(1);
    auto table = open(QStringLiteral("KUNDEN.DBF"));
    table->IndexTag(QString(), QStringLiteral("NAME"), QStringLiteral("UPPER(NAME)"), 0, true);
    // NOTIZ is the only memo field of the customers table.
    EXPECT_EQ(table->getAnzahlMemoFields(), 1);
    // With three tags (NR, ALTER, NAME) and one memo field the count is 5, with true 3; a table
    // with neither tags nor memo gives 1.
    EXPECT_EQ(table->getAnzahlDurchlaeufe(false), 5);
    EXPECT_EQ(table->getAnzahlDurchlaeufe(true), 3);
    create(QStringLiteral("OHNE.DBF"), {{"NAME", 'C', 5, 0}});
    EXPECT_EQ(open(QStringLiteral("OHNE.DBF"))->getAnzahlDurchlaeufe(false), 1);

    // For an open table the folder comes back without a trailing slash, unlike the closed cases
    // below.
    EXPECT_EQ(table->getDatabaseDir(), dir.path());
    TKVTApolloTable closed;
    const QString current = QDir::currentPath() + u'/';
    const struct
    {
        QString databaseName;
        QString tableName;
        QString expected;
    } cases[] = {
        {QStringLiteral("  "), QStringLiteral("T.DBF"), current},
        {QString(), dir.path() + QStringLiteral("/T.DBF"), dir.path() + u'/'},
        {QString(), QStringLiteral("/gibt/es/nicht/T.DBF"), current},
        {QString(), QStringLiteral("/T.DBF"), current},
    };
    for (const auto &c : cases) {
        closed.setDatabaseName(c.databaseName);
        closed.setTableName(c.tableName);
        EXPECT_EQ(closed.getDatabaseDir(), c.expected) << c.tableName.toStdString();
    }
}

TEST_F(KVTApolloTableTest, PatientListShowsOnlyListedNumbersAndAnEmptyListNone)
{
    create(QStringLiteral("PAT.DBF"), {{"NUMMER", 'C', 8, 0}, {"NAME", 'C', 10, 0}});
    {
        const auto t = open(QStringLiteral("PAT.DBF"));
        for (const char *nr : {"100", "200", "300"})
            appendRecord(*t, {{"NUMMER", QString::fromLatin1(nr)}, {"NAME", QStringLiteral("P%1").arg(nr)}});
    }
    auto table = open(QStringLiteral("PAT.DBF"));
    // The filter is set before the list so the two conditions combine; the stored filter text is
    // checked afterwards.
    table->SetFilter(QStringLiteral("NAME <> 'X'"));
    // The field is compared padded to its width.
    table->addPATNRList(
        TStringList({QStringLiteral("300     "), QStringLiteral("100     "), QStringLiteral("200")}), false);
    QStringList shown;
    for (table->First(); !table->Eof(); table->Next())
        shown << table->FieldByName(QStringLiteral("NAME"))->AsString();
    EXPECT_EQ(shown, QStringList({"P100", "P300"}));
    EXPECT_EQ(table->GetKVTquery(), QStringLiteral("NAME <> 'X'"));
    // Clearing the filter does not clear the text GetKVTquery returns.
    table->SetFilter(QString());
    EXPECT_EQ(table->GetKVTquery(), QStringLiteral("NAME <> 'X'")) << "the stored text stands in";

    // An empty number list hides every record, whichever value the second argument has.
    for (const bool zeroRecords : {false, true}) {
        table->addPATNRList(TStringList(), zeroRecords);
        table->First();
        EXPECT_TRUE(table->Eof() && table->IsEmpty()) << zeroRecords;
    }
}

TEST_F(KVTApolloTableTest, ValueListSkipsEmptyKeysKeepsDuplicatesAndThePosition)
{
    create(QStringLiteral("WERTE.DBF"), {{"SCHL", 'C', 4, 0}, {"TEXT", 'C', 10, 0}});
    auto table = open(QStringLiteral("WERTE.DBF"));
    // Five records: key A twice, an empty key, a blank key and key B with an empty text.
    for (const auto &[key, text] :
         {std::pair{"A", "eins"}, {"", "zwei"}, {"A", "drei"}, {"  ", "vier"}, {"B", ""}})
        appendRecord(*table, {{"SCHL", QString::fromLatin1(key)}, {"TEXT", QString::fromLatin1(text)}});
    // Record 3 is current beforehand, so the position can be checked after the list is built.
    table->Go(3);
    TStringList list({QStringLiteral("alt")});
    // Worked result: the old entry "alt" is gone, the empty and the blank key are skipped, both A
    // entries stay in natural order, B keeps an empty value, and the two leading blanks of the
    // expression do not appear in the values.
    table->setValueList(list, QStringLiteral("SCHL"), QStringLiteral("'  ' + TEXT"));
    EXPECT_EQ(list.toQStringList(), QStringList({"A=eins", "A=drei", "B="}));
    EXPECT_EQ(table->RecNo(), 3);
    // An expression naming a field the table lacks throws, and the position is still record 3.
    EXPECT_THROW(table->setValueList(list, QStringLiteral("SCHL"), QStringLiteral("FEHLT + 1")),
                 EApolloError);
    EXPECT_EQ(table->RecNo(), 3);
}

TEST_F(KVTApolloTableTest, LogicalFieldsAreSetOrClearedInTheCurrentRecordWithoutPost)
{
    createCustomers(1);
    auto table = open(QStringLiteral("KUNDEN.DBF"));
    // Edit state is needed: the field calls below write into the current record buffer without
    // posting it.
    table->Edit();
    table->FieldByName(QStringLiteral("AKTIV"))->setAsBoolean(true);
    ASSERT_TRUE(table->FieldByName(QStringLiteral("FLAG"))->IsNull());
    // After ClearLogFields, AKTIV set to true before is still true and the null FLAG holds a
    // value.
    table->ClearLogFields();
    EXPECT_TRUE(table->FieldByName(QStringLiteral("AKTIV"))->AsBoolean());
    EXPECT_FALSE(table->FieldByName(QStringLiteral("FLAG"))->IsNull());
    // setLogFields turns AKTIV to false, and the record stays in edit state because nothing is
    // posted.
    table->setLogFields();
    EXPECT_FALSE(table->FieldByName(QStringLiteral("AKTIV"))->AsBoolean());
    EXPECT_EQ(table->State(), TDataSetState::dsEdit);
    table->Cancel();
    // Once Cancel has returned to browse state the write fails, with the method's name at the end
    // of the message.
    try {
        table->ClearLogFields();
        FAIL() << "a write in browse state must fail";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral(" in kvtdb.ClearLogFields"))) << e.what();
    }
}

TEST_F(KVTApolloTableTest, ReplaceAllVisitsEveryRecordOnceAndRestoresOrderAndPosition)
{
    createCustomers(5);
    auto table = open(QStringLiteral("KUNDEN.DBF"));
    // ALTER order with record 4 current; ReplaceAll must restore both even though rewriting the
    // key field changes the order during the pass.
    table->SetOrder(table->TagArea(QStringLiteral("ALTER")));
    table->Go(4);
    int edits = 0;
    table->setAfterEdit([&](TDataSet *) { ++edits; });
    // Five edits for five records: no record is skipped or visited twice while the key changes
    // under the tag.
    table->ReplaceAll(QStringLiteral("ALTER"), 7);
    EXPECT_EQ(edits, 5);
    EXPECT_EQ(column(QStringLiteral("KUNDEN.DBF"), QStringLiteral("ALTER")),
              QStringList(5, QStringLiteral("7")));
    EXPECT_EQ(table->IndexOrd(), table->TagArea(QStringLiteral("ALTER")));
    EXPECT_EQ(table->RecNo(), 4);

    // Copies each record's NR into its ALTER, so natural order reads 1 to 5.
    table->CopyField2FieldAll(QStringLiteral("NR"), QStringLiteral("ALTER"));
    EXPECT_EQ(column(QStringLiteral("KUNDEN.DBF"), QStringLiteral("ALTER")),
              QStringList({"1", "2", "3", "4", "5"}));

    table->Go(2);
    // 12345 has five digits and ALTER is N(3), so the write fails; state, order and record 2 are
    // restored afterwards.
    EXPECT_THROW(table->ReplaceAll(QStringLiteral("ALTER"), 12345), EApolloError) << "N(3) cannot hold it";
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(table->IndexOrd(), table->TagArea(QStringLiteral("ALTER")));
    EXPECT_EQ(table->RecNo(), 2);
}

// Built on a client data set, so the letters come from the field types of any data set, not from a
// DBF file.
TEST(KVTApolloTableTypes, DbfTypeLettersOfAnyDataSetsFields)
{
    TClientDataSet data;
    const struct
    {
        TFieldType type;
        const char *letter;
    } cases[] = {
        {TFieldType::ftString, "C"},   {TFieldType::ftWideString, "C"}, {TFieldType::ftSmallint, "N"},
        {TFieldType::ftInteger, "N"},  {TFieldType::ftWord, "N"},       {TFieldType::ftFloat, "N"},
        {TFieldType::ftCurrency, "N"}, {TFieldType::ftShortint, "N"},   {TFieldType::ftBoolean, "L"},
        {TFieldType::ftDate, "D"},     {TFieldType::ftDateTime, "D"},   {TFieldType::ftMemo, "M"},
        {TFieldType::ftTime, ""},      {TFieldType::ftBlob, ""},        {TFieldType::ftLargeint, ""},
    };
    int n = 0;
    for (const auto &c : cases)
        data.FieldDefs().Add(QStringLiteral("F%1").arg(n++), c.type, c.type == TFieldType::ftString ? 10 : 0);
    data.CreateDataSet();
    n = 0;
    for (const auto &c : cases)
        EXPECT_EQ(getDBFFieldType(&data, QStringLiteral("F%1").arg(n++)), QString::fromLatin1(c.letter))
            << fieldTypeName(c.type).toStdString();
    // An unknown field name throws EDatabaseError.
    EXPECT_THROW(getDBFFieldType(&data, QStringLiteral("FEHLT")), EDatabaseError);
}
