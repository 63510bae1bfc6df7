// TKVTApolloTable: OpenClearedTable and AddDBFields on real tables, with another process holding a
// table and with failures injected through the engine's file system.

#include "KVTApolloTableTestSupport.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/RequiredTool.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QProcess>

#include <functional>

using kvt::dbf::CreateOptions;
using kvt::dbf::DbfTable;
using kvt::dbf::FileAccess;
using kvt::dbf::FileSystem;
using kvt::test::appendRecord;

namespace {

// The machine's files, with chosen calls failing: a rule names the call and the end of the file
// name, and how often it fails (-1: always).
class FailingFileSystem final : public FileSystem
{
public:
    // Which FileSystem method a rule targets; only openExisting and create can be made to fail.
    enum class Call
    {
        OpenExisting,
        Create
    };
    // Rules are kept in the order they are added; times is how many matching calls still fail, so
    // the default 1 fails only the first match.
    void failOn(Call call, const QString &nameEnd, int times = 1)
    {
        FRules.push_back({call, nameEnd, times});
    }
    // Drops every rule, so later calls go straight through to the machine's files.
    void clear() { FRules.clear(); }

    // check throws before delegating, so a failing call never opens the file.
    std::unique_ptr<FileAccess> openExisting(const QString &fileName, bool writable) override
    {
        check(Call::OpenExisting, fileName);
        return posix().openExisting(fileName, writable);
    }
    std::unique_ptr<FileAccess> create(const QString &fileName) override
    {
        check(Call::Create, fileName);
        return posix().create(fileName);
    }
    // These calls always pass through and cannot be made to fail.
    bool exists(const QString &fileName) const override { return posix().exists(fileName); }
    bool isWritable(const QString &fileName) const override { return posix().isWritable(fileName); }
    bool remove(const QString &fileName) override { return posix().remove(fileName); }
    void rename(const QString &from, const QString &to) override { posix().rename(from, to); }
    void link(const QString &from, const QString &to) override { posix().link(from, to); }

private:
    struct Rule
    {
        Call call;
        QString nameEnd;
        int times;
    };
    // The first rule that matches the call and the name end, and still has failures left, throws.
    // A rule at 0 is skipped, so a later rule can still match. A negative count is never
    // decremented, so -1 fails every time. Matching is by suffix: "/KUNDEN.DBF.bak" matches the
    // full path of the backup in the test folder but not ".../KUNDEN.DBF.bak1".
    void check(Call call, const QString &fileName)
    {
        for (Rule &rule : FRules) {
            if (rule.call != call || rule.times == 0 || !fileName.endsWith(rule.nameEnd))
                continue;
            if (rule.times > 0)
                --rule.times;
            throw EApolloError(QStringLiteral("Testfehler bei %1.").arg(fileName));
        }
    }
    static FileSystem &posix() { return FileSystem::posix(); }

    // Mutated by check as counts run down.
    std::vector<Rule> FRules;
};

class KVTApolloTableStructureTest : public kvt::test::ApolloTableFixture
{
protected:
    // KUNDEN.DBF: NAME C(20), ALTER N(3), NOTIZ M; tags NAME and ALTER (descending); three records
    // with memos.
    void createCustomers(const CreateOptions &options = {})
    {
        // options can carry a password, which the copies and backups must keep.
        create(QStringLiteral("KUNDEN.DBF"),
               {{"NAME", 'C', 20, 0}, {"ALTER", 'N', 3, 0}, {"NOTIZ", 'M', 10, 0}}, options);
        const auto t = open(QStringLiteral("KUNDEN.DBF"));
        // ALTER becomes 31, 32 and 33. The 200 umlauts make each memo long and non-ASCII, so a
        // lost or misread memo shows in the comparisons.
        for (int i = 1; i <= 3; ++i)
            appendRecord(*t, {{"NAME", QStringLiteral("Kunde %1").arg(i)},
                              {"ALTER", 30 + i},
                              {"NOTIZ", QStringLiteral("Notiz %1 ").arg(i) + QString(200, u'ä')}});
        t->IndexTag(QString(), QStringLiteral("NAME"), QStringLiteral("NAME"), 0, false);
        // The ALTER tag is descending, so ordering by it puts "Kunde 3" first.
        t->IndexTag(QString(), QStringLiteral("ALTER"), QStringLiteral("ALTER"), 0, true);
    }

    // Every record as "NAME|ALTER|NOTIZ".
    QStringList records(const QString &name)
    {
        // A separate table object per call, so the rows reflect what is stored in the named file
        // rather than the state of a table a test still holds.
        const auto t = open(name);
        QStringList rows;
        for (t->First(); !t->Eof(); t->Next())
            rows << t->FieldByName(QStringLiteral("NAME"))->AsString() + u'|' +
                        t->FieldByName(QStringLiteral("ALTER"))->AsString() + u'|' +
                        t->FieldByName(QStringLiteral("NOTIZ"))->AsString();
        return rows;
    }

    static std::vector<std::unique_ptr<TFieldData>> newFields()
    {
        std::vector<std::unique_ptr<TFieldData>> fields;
        fields.push_back(std::make_unique<TFieldData>(QStringLiteral("NEU"), QStringLiteral("C"), 10, 0));
        // ZAHL's fifth constructor argument, 5, is the value the tests expect AddDBFields not to
        // fill into existing records.
        fields.push_back(std::make_unique<TFieldData>(QStringLiteral("ZAHL"), QStringLiteral("N"), 7, 2, 5));
        return fields;
    }

    // Like the fixture's open, but the table reaches its files through the given FileSystem.
    // setFileSystem comes before Open, so every file call of this table, including the opening,
    // passes through it.
    std::unique_ptr<TKVTApolloTable> openOn(FileSystem &files, const QString &name)
    {
        auto table = std::make_unique<TKVTApolloTable>();
        table->setLogMode(TLogMode::lmOff);
        table->setFileSystem(files);
        table->setDatabaseName(dir.path());
        table->setTableName(name);
        table->Open();
        return table;
    }

    // Snapshot taken before the change under test, to compare afterwards.
    QStringList originalRecords;
};

} // namespace

// The open table is switched to an empty copy of KUNDEN.DBF's structure at the target file. Each
// combination gets its own target name, so no run reuses another's file.
TEST_F(KVTApolloTableStructureTest, OpenClearedTableMakesAnEmptyCopyWithOrWithoutIndexes)
{
    CreateOptions encrypted;
    encrypted.password = TablePassword();
    createCustomers(encrypted);
    create(QStringLiteral("ANDERE.DBF"), {{"X", 'C', 1, 0}});
    for (const bool withIndex : {true, false}) {
        for (const bool exclusive : {false, true}) {
            SCOPED_TRACE(testing::Message() << "withIndex " << withIndex << ", exclusive " << exclusive);
            auto table = open(QStringLiteral("ANDERE.DBF"), exclusive);
            const QString target = path(QStringLiteral("LEER%1%2.DBF").arg(withIndex).arg(exclusive));
            table->OpenClearedTable(path(QStringLiteral("KUNDEN.DBF")), target, withIndex);
            EXPECT_TRUE(table->Active());
            EXPECT_EQ(table->FileName(), target);
            // The copy is opened in the same sharing mode as the table it replaced.
            EXPECT_EQ(table->Exclusive(), exclusive);
            EXPECT_TRUE(table->IsEmpty());
            // The copy keeps the source's password.
            EXPECT_TRUE(table->IsEncrypted(0));
            // Field order, types, widths and decimals match the source exactly.
            EXPECT_EQ(table->getTableStructureText(false),
                      QStringLiteral("NAME\tC\t20\t0\r\nALTER\tN\t3\t0\r\n"
                                     "NOTIZ\tM\t10\t0\r\n"));
            const std::vector<TIndexDef> defs = table->IndexDefs();
            // Without withIndex no tags may be copied; with it both are, in their order and with
            // their direction.
            ASSERT_EQ(defs.size(), withIndex ? 2u : 0u);
            if (withIndex) {
                EXPECT_EQ(defs[0].Name(), QStringLiteral("NAME"));
                EXPECT_FALSE(defs[0].Options().testFlag(TIndexOption::ixDescending));
                EXPECT_EQ(defs[1].Expression(), QStringLiteral("ALTER"));
                EXPECT_TRUE(defs[1].Options().testFlag(TIndexOption::ixDescending));
            }
        }
    }
    EXPECT_EQ(records(QStringLiteral("KUNDEN.DBF")).size(), 3) << "the source keeps its records";
}

// The table is opened exclusively; afterwards it must be open again, but shared.
TEST_F(KVTApolloTableStructureTest, AddDBFieldsKeepsRecordsMemosTagsAndPassword)
{
    CreateOptions encrypted;
    encrypted.password = TablePassword();
    createCustomers(encrypted);
    originalRecords = records(QStringLiteral("KUNDEN.DBF"));
    auto table = open(QStringLiteral("KUNDEN.DBF"), true);
    table->AddDBFields(newFields());

    EXPECT_TRUE(table->Active());
    // Even though it was opened exclusively, the table is reopened shared after the fields are
    // added.
    EXPECT_FALSE(table->Exclusive());
    EXPECT_TRUE(table->IsEncrypted(0));
    EXPECT_EQ(table->getTableStructureText(false), QStringLiteral("NAME\tC\t20\t0\r\nALTER\tN\t3\t0\r\n"
                                                                  "NOTIZ\tM\t10\t0\r\nNEU\tC\t10\t0\r\n"
                                                                  "ZAHL\tN\t7\t2\r\n"));
    EXPECT_TRUE(table->FieldByName(QStringLiteral("ZAHL"))->IsNull()) << "the default value is not used";
    QStringList tags;
    table->GetIndexNames(tags);
    EXPECT_EQ(tags, QStringList({"NAME", "ALTER"}));
    // With the descending ALTER tag the largest age, 33, comes first, and that belongs to "Kunde
    // 3".
    table->SetOrder(table->TagArea(QStringLiteral("ALTER")));
    table->First();
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Kunde 3"));
    table->Close();
    EXPECT_EQ(records(QStringLiteral("KUNDEN.DBF")), originalRecords);
    // The original file is kept as KUNDEN.DBF.bak.
    EXPECT_EQ(records(QStringLiteral("KUNDEN.DBF.bak")), originalRecords)
        << "the backup keeps records and memos";
    // The intermediate structure table must not be left behind.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("tmpStruc.dbf"))));
}

TEST_F(KVTApolloTableStructureTest, AddDBFieldsTakesTheNextBackupNameAndNeverAnOlderBackupsMemos)
{
    create(QStringLiteral("OHNE.DBF"), {{"NAME", 'C', 10, 0}});
    appendRecord(*open(QStringLiteral("OHNE.DBF")), {{"NAME", QStringLiteral("eins")}});
    // An existing .bak forces the backup to the next free name, .bak1.
    QFile::copy(path(QStringLiteral("OHNE.DBF")), path(QStringLiteral("OHNE.DBF.bak")));
    TFieldData neu(QStringLiteral("NEU"), QStringLiteral("D"), 8, 0);
    open(QStringLiteral("OHNE.DBF"))->AddDBFields(QList<TFieldData *>{&neu}); // the list only lends them
    // The fields passed in are still intact after the call.
    EXPECT_EQ(neu.fieldname(), QStringLiteral("NEU"));
    EXPECT_EQ(column(QStringLiteral("OHNE.DBF.bak1"), QStringLiteral("NAME")), QStringList({"eins"}));
    EXPECT_EQ(column(QStringLiteral("OHNE.DBF"), QStringLiteral("NAME")), QStringList({"eins"}));

    // A table with memos: its first backup takes the backups' one memo file name KUNDEN.DBF.fpt.
    createCustomers();
    // The first AddDBFields takes KUNDEN.DBF.bak. The memo is then changed, so current differs
    // from the backup.
    originalRecords = records(QStringLiteral("KUNDEN.DBF"));
    auto table = open(QStringLiteral("KUNDEN.DBF"));
    table->AddDBFields(newFields());
    table->Edit();
    table->FieldByName(QStringLiteral("NOTIZ"))->setAsString(QStringLiteral("Seither geändert"));
    table->Post();
    const QStringList current = records(QStringLiteral("KUNDEN.DBF"));
    std::vector<std::unique_ptr<TFieldData>> more;
    more.push_back(std::make_unique<TFieldData>(QStringLiteral("NOCH"), QStringLiteral("L"), 1, 0));
    try {
        // Another backup would need the memo file name that the first backup already uses, so the
        // call must fail and name that file.
        table->AddDBFields(std::move(more));
        FAIL() << "a second backup would take the first one's memos";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(path(QStringLiteral("KUNDEN.DBF.fpt")))) << e.what();
    }
    EXPECT_TRUE(table->Active()) << "nothing was touched";
    // A field position of 0 means NOCH was not added.
    EXPECT_EQ(table->FieldPos(QStringLiteral("NOCH")), 0);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("KUNDEN.DBF.bak1"))));
    // The first backup still holds the records as they were before the edit.
    EXPECT_EQ(records(QStringLiteral("KUNDEN.DBF.bak")), originalRecords);
    table->Close();
    EXPECT_EQ(records(QStringLiteral("KUNDEN.DBF")), current);
}

TEST_F(KVTApolloTableStructureTest, ATableNamedWithoutExtensionIsBackedUpUnderItsFileName)
{
    // "KUNDEN" names KUNDEN.dbf; KUNDEN.bak would share the table's own memo file KUNDEN.fpt.
    create(QStringLiteral("KUNDEN.dbf"), {{"NAME", 'C', 20, 0}, {"NOTIZ", 'M', 10, 0}});
    appendRecord(*open(QStringLiteral("KUNDEN")),
                 {{"NAME", QStringLiteral("Eins")}, {"NOTIZ", QStringLiteral("Memo")}});
    // The table is named without an extension, yet its backup must be KUNDEN.dbf.bak with the
    // memos.
    open(QStringLiteral("KUNDEN"))->AddDBFields(newFields());
    EXPECT_EQ(column(QStringLiteral("KUNDEN"), QStringLiteral("NOTIZ")), QStringList({"Memo"}));
    EXPECT_EQ(column(QStringLiteral("KUNDEN.dbf.bak"), QStringLiteral("NOTIZ")), QStringList({"Memo"}));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("KUNDEN.bak"))));
}

TEST_F(KVTApolloTableStructureTest, AddDBFieldsRefusesATableOpenInAnotherProcess)
{
    createCustomers();
    originalRecords = records(QStringLiteral("KUNDEN.DBF"));
    const QByteArray before = kvt::readFileBytes(path(QStringLiteral("KUNDEN.DBF")));
    QProcess holder;
    // The helper process opens KUNDEN.DBF and locks record 1. Its "locked" line is what
    // waitForReadyRead waits for, so the test starts only once the lock is held.
    holder.start(QStringLiteral(KVT_LOCK_HOLDER),
                 {dir.path(), QStringLiteral("KUNDEN.DBF"), QStringLiteral("1")});
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << holder.readAllStandardError().toStdString();

    auto table = open(QStringLiteral("KUNDEN.DBF"));
    try {
        table->AddDBFields(newFields());
        FAIL() << "the move must be refused";
    } catch (const Exception &e) {
        // The other process's lock makes the move fail with the access message.
        EXPECT_EQ(e.Message(), QStringLiteral("Fehler: Zugriff auf Tabelle nicht gewährt"));
    }
    // After the refusal the table is left closed.
    EXPECT_FALSE(table->Active());
    // The table file is byte for byte unchanged, and no backup or temporary table exists.
    EXPECT_EQ(kvt::readFileBytes(path(QStringLiteral("KUNDEN.DBF"))), before);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("KUNDEN.DBF.bak"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("tmpStruc.dbf"))));
    // Closing the helper's standard input ends its read loop, so it exits and releases the lock.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    // Once the lock is gone the records read as before.
    EXPECT_EQ(records(QStringLiteral("KUNDEN.DBF")), originalRecords);
}

TEST_F(KVTApolloTableStructureTest, AFailureAfterTheMovePutsTheOriginalBack)
{
    // Each case fails one step after the original has been moved aside: creating KUNDEN.DBF.tmp~,
    // opening the backup to append its records, and creating KUNDEN.DBF.pack~.
    const struct
    {
        const char *step;
        FailingFileSystem::Call call;
        const char *nameEnd;
    } cases[] = {
        {"CreateFrom", FailingFileSystem::Call::Create, "/KUNDEN.DBF.tmp~"},
        {"AppendFrom", FailingFileSystem::Call::OpenExisting, "/KUNDEN.DBF.bak"},
        {"Pack", FailingFileSystem::Call::Create, "/KUNDEN.DBF.pack~"},
    };
    CreateOptions encrypted;
    encrypted.password = TablePassword();
    createCustomers(encrypted);
    originalRecords = records(QStringLiteral("KUNDEN.DBF"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        // A fresh file system per case, so no rule carries over.
        FailingFileSystem files;
        auto table = openOn(files, QStringLiteral("KUNDEN.DBF"));
        // The rule is added only after opening, so only the calls made by AddDBFields can fail.
        files.failOn(c.call, QString::fromLatin1(c.nameEnd));
        try {
            table->AddDBFields(newFields());
            FAIL() << "the injected failure must be reported";
        } catch (const Exception &e) {
            // The message starts with the injected error and ends with the sentence saying the
            // table is unchanged.
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Testfehler"))) << e.what();
            EXPECT_TRUE(e.Message().endsWith(
                QStringLiteral(" Die Felder wurden nicht hinzugefügt; die Tabelle %1 ist unverändert.")
                    .arg(path(QStringLiteral("KUNDEN.DBF")))))
                << e.what();
        }
        EXPECT_TRUE(table->Active()) << "the original is open again";
        EXPECT_EQ(table->FieldPos(QStringLiteral("NEU")), 0);
        // Restoring renames the backup back, so no .bak may remain.
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("KUNDEN.DBF.bak"))));
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("tmpStruc.dbf"))));
        table->Close();
        EXPECT_EQ(records(QStringLiteral("KUNDEN.DBF")), originalRecords);
        EXPECT_EQ(column(QStringLiteral("KUNDEN.DBF"), QStringLiteral("NAME")).size(), 3);
        auto check = open(QStringLiteral("KUNDEN.DBF"));
        EXPECT_TRUE(check->IsEncrypted(0));
        check->SetOrder(check->TagArea(QStringLiteral("NAME")));
        // Finding "Kunde 2" through the NAME tag shows the tags work again, not just the records.
        EXPECT_TRUE(check->Seek(QStringLiteral("Kunde 2"))) << "the tags are back too";
    }
}

TEST_F(KVTApolloTableStructureTest, WhenTheOriginalCannotComeBackTheErrorNamesTheBackup)
{
    createCustomers();
    originalRecords = records(QStringLiteral("KUNDEN.DBF"));
    FailingFileSystem files;
    auto table = openOn(files, QStringLiteral("KUNDEN.DBF"));
    // With -1 every open of the backup fails, including the one that would bring the original
    // back.
    files.failOn(FailingFileSystem::Call::OpenExisting, QStringLiteral("/KUNDEN.DBF.bak"), -1);
    try {
        table->AddDBFields(newFields());
        FAIL() << "the injected failure must be reported";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(
            QStringLiteral("Die Daten der Tabelle liegen unverändert in der Sicherung %1")
                .arg(path(QStringLiteral("KUNDEN.DBF.bak")))))
            << e.what();
    }
    // The original could not be reopened, so the table stays closed and the message points to the
    // backup.
    EXPECT_FALSE(table->Active());
    // The rule is removed before the backup is read back.
    files.clear();
    EXPECT_EQ(records(QStringLiteral("KUNDEN.DBF.bak")), originalRecords) << "nothing lost";
}

TEST_F(KVTApolloTableStructureTest, DbfreadReadsTheTableWithItsNewFields)
{
    // The test needs the external dbfread reader and is skipped when it is missing.
    KVT_REQUIRE_TOOL(kvt::test::dbfreadAvailable(), "dbfread", "python3-dbfread");
    createCustomers();
    {
        auto table = open(QStringLiteral("KUNDEN.DBF"));
        table->AddDBFields(newFields());
        // One record gets values in both new fields and is then deleted.
        table->Go(2);
        table->Edit();
        table->FieldByName(QStringLiteral("NEU"))->setAsString(QStringLiteral("Größe €"));
        table->FieldByName(QStringLiteral("ZAHL"))->setAsFloat(-12.5);
        table->Post();
        table->Delete();
    }
    QString error;
    const QJsonObject doc = kvt::test::readWithDbfread(path(QStringLiteral("KUNDEN.DBF")), &error);
    ASSERT_FALSE(doc.isEmpty()) << error.toStdString();
    EXPECT_EQ(doc[QStringLiteral("fields")].toArray().toVariantList(),
              QVariantList({"NAME C 20 0", "ALTER N 3 0", "NOTIZ M 10 0", "NEU C 10 0", "ZAHL N 7 2"}));
    const QJsonArray rows = doc[QStringLiteral("rows")].toArray();
    // dbfread also returns the deleted record, so all three rows are there.
    ASSERT_EQ(rows.size(), 3);
    const QJsonArray first = rows[0].toObject()[QStringLiteral("values")].toArray();
    EXPECT_EQ(first[0].toString(), QStringLiteral("Kunde 1"));
    EXPECT_EQ(first[1].toInt(), 31);
    EXPECT_EQ(first[2].toString(), QStringLiteral("Notiz 1 ") + QString(200, u'ä'));
    // Records that existed before the change read an empty string for the new character field and
    // null for the new number.
    EXPECT_EQ(first[3].toString(), QString());
    EXPECT_TRUE(first[4].isNull());
    const QJsonObject deleted = rows[2].toObject();
    EXPECT_TRUE(deleted[QStringLiteral("deleted")].toBool());
    // "Größe €" must survive both writing and reading, since the euro sign is a Windows-1252
    // character.
    EXPECT_EQ(deleted[QStringLiteral("values")].toArray()[3].toString(), QStringLiteral("Größe €"));
    EXPECT_DOUBLE_EQ(deleted[QStringLiteral("values")].toArray()[4].toDouble(), -12.5);
}
