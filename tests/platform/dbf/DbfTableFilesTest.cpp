// A table is a set of files (table, memo, index): moving, deleting, rebuilding and packing keep the
// set together, and a table open elsewhere is never pulled away.

#include "DbfTestSupport.h"
#include "platform/dbf/MemoryFileSystem.h"
#include "platform/rtl/Exceptions.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kvt::dbf;
using namespace kvt::dbf::test;

namespace {

// Password used by the encrypted cases; it is passed both at creation and to every opener that
// reads or writes enciphered data.
const QString kPassword = QStringLiteral("XTNqrsKB");

// Returns the plain files in the folder sorted by name, so tests can compare the whole companion
// set in a fixed order.
QStringList filesIn(const TableFolder &folder)
{
    return QDir(folder.dir.path()).entryList(QDir::Files, QDir::Name);
}

// Anna (memo), Bernd (deleted, memo), Clara; tags NAME and ALTER.
void fillPeople(DbfTable &t)
{
    addPerson(t, QStringLiteral("Anna"), 30, 1.5, true, QDate(2001, 2, 3), QStringLiteral("Notiz Anna"));
    addPerson(t, QStringLiteral("Bernd"), 40, 2.5, false, QDate(2002, 3, 4), QString(500, u'b'));
    addPerson(t, QStringLiteral("Clara"), 50, 3.5, true, QDate(2003, 4, 5));
    t.Go(2);
    t.Delete();
    t.IndexTag(QString(), QStringLiteral("NAME"), QStringLiteral("UPPER(NAME)"), 0, false);
    t.IndexTag(QString(), QStringLiteral("ALTER"), QStringLiteral("ALTER"), 0, true);
}

// Walks the table in its current order and gives one entry per record: the name, a slash, the
// first 12 characters of the memo, then '*' for a deleted record or a space otherwise.
QStringList namesAndNotes(DbfTable &t)
{
    QStringList rows;
    for (t.GoTop(); !t.Eof(); t.Skip(1))
        rows << t.GetValue(QStringLiteral("NAME")).toString() + u'/' +
                    t.GetValue(QStringLiteral("NOTIZ")).toString().left(12) + (t.Deleted() ? u'*' : u' ');
    return rows;
}

} // namespace

TEST(DbfTableFiles, RenameCarriesMemoAndIndexWithTheTable)
{
    TableFolder folder;
    folder.createPeople(QStringLiteral("KUNDEN.DBF"));
    {
        // The scope closes the table, so every pending change is on disk before the rename.
        auto t = folder.open(QStringLiteral("KUNDEN.DBF"));
        fillPeople(*t);
    }
    // The target name keeps ".DBF" inside it, so the test shows how the memo and index names are
    // derived from the new table name.
    DbfTable::RenameTable(folder.path(QStringLiteral("KUNDEN.DBF")),
                          folder.path(QStringLiteral("KUNDEN.DBF.bak")));
    // Memo and index take the new name with its last suffix replaced, giving KUNDEN.DBF.fpt and
    // KUNDEN.DBF.kvx beside KUNDEN.DBF.bak.
    EXPECT_EQ(filesIn(folder), QStringList({"KUNDEN.DBF.bak", "KUNDEN.DBF.fpt", "KUNDEN.DBF.kvx"}));
    auto backup = folder.open(QStringLiteral("KUNDEN.DBF.bak"));
    EXPECT_EQ(backup->GetIndexNames(), QStringList({"NAME", "ALTER"}));
    backup->SetOrder(backup->TagArea(QStringLiteral("NAME")));
    // The NAME tag orders Anna, Bernd and Clara; Bernd keeps his deletion mark and 500-character
    // memo through the rename, and Clara has no memo.
    EXPECT_EQ(namesAndNotes(*backup), QStringList({"Anna/Notiz Anna ", "Bernd/bbbbbbbbbbbb*", "Clara/ "}));
    // The tag key is UPPER(NAME), so the seek uses the upper-case text.
    EXPECT_TRUE(backup->Seek(QStringLiteral("CLARA")));
}

TEST(DbfTableFiles, RenameAndDeleteRefuseATableOpenElsewhere)
{
    TableFolder folder;
    const QString file = folder.createPeople();
    EXPECT_FALSE(DbfTable::IsOpenElsewhere(file));
    {
        auto t = folder.open(QStringLiteral("kunden.dbf"));
        // A table opened by this process already counts as open elsewhere, and that alone blocks
        // rename and delete.
        EXPECT_TRUE(DbfTable::IsOpenElsewhere(file));
        EXPECT_THROW(DbfTable::RenameTable(file, folder.path(QStringLiteral("anders.dbf"))), EApolloError);
        EXPECT_THROW(DbfTable::DeleteTable(file), EApolloError);
        // The refused calls leave the table file in place.
        EXPECT_TRUE(QFileInfo::exists(file));
    }
    EXPECT_FALSE(DbfTable::IsOpenElsewhere(file));
    folder.createPeople(QStringLiteral("anders.dbf"));
    // With the table closed, the rename still fails because a table named anders.dbf already
    // exists.
    EXPECT_THROW(DbfTable::RenameTable(file, folder.path(QStringLiteral("anders.dbf"))), EApolloError)
        << "an existing table is never overwritten";
}

TEST(DbfTableFiles, DeleteTableLeavesNothingBehind)
{
    TableFolder folder;
    folder.createPeople(QStringLiteral("temp.dbf"));
    {
        auto t = folder.open(QStringLiteral("temp.dbf"));
        fillPeople(*t);
    }
    // fillPeople produces a memo and two tags, so the table file, memo file and index file are all
    // present before the delete.
    EXPECT_EQ(filesIn(folder).size(), 3);
    DbfTable::DeleteTable(folder.path(QStringLiteral("temp.dbf")));
    // DeleteTable removes all three files, not just the table file.
    EXPECT_EQ(filesIn(folder), QStringList());
}

TEST(DbfTableFiles, CopyStructureWithoutTagsMakesNoIndex)
{
    TableFolder folder;
    folder.createPeople();
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    fillPeople(*t);
    // Passing false leaves the tags out, so no index file is made, while the fields are still
    // copied.
    t->CopyStructure(folder.path(QStringLiteral("ohne.dbf")), false);
    EXPECT_FALSE(QFileInfo::exists(folder.path(QStringLiteral("ohne.kvx"))));
    auto copy = folder.open(QStringLiteral("ohne.dbf"));
    EXPECT_TRUE(copy->GetIndexNames().isEmpty());
    EXPECT_EQ(copy->FieldCount(), 6);
    EXPECT_EQ(copy->QueryRecCount(), 0u);
}

// The way fields are added to a table: structure table, backup by rename, CreateFrom, AppendFrom.
// Records, memos, deletion marks, tags, password and code page all survive.
TEST(DbfTableFiles, RebuildThroughStructureTableKeepsEverything)
{
    // The rebuild runs twice, once plain and once encrypted, and both runs must keep the same
    // records, tags and code page.
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        TableFolder folder;
        CreateOptions options;
        options.codePage = 850;
        if (encrypted)
            options.password = kPassword;
        const QString file = folder.createPeople(QStringLiteral("KUNDEN.DBF"), options);
        const QString structure = folder.path(QStringLiteral("tmpStruc.dbf"));
        const QString backup = file + QStringLiteral(".bak");
        CreateOptions kept;
        {
            auto t = folder.open(QStringLiteral("KUNDEN.DBF"));
            t->SetPassword(options.password);
            fillPeople(*t);
            t->CopyStructureExtended(structure);
            // The creation options are read back from the open table, so they carry its password
            // and code page into CreateFrom.
            kept = t->CreationOptions();
        }
        {
            auto st = folder.open(QStringLiteral("tmpStruc.dbf"));
            // One more structure record adds field ORT, the way fields are added to an existing
            // table.
            st->AppendBlank();
            st->SetValue("FIELD_NAME", QStringLiteral("ORT"));
            st->SetValue("FIELD_TYPE", QStringLiteral("C"));
            st->SetValue("FIELD_LEN", 12);
            st->SetValue("FIELD_DEC", 0);
        }
        // The old table is renamed out of the way first, with its memo and index, so the new table
        // can take the original name while the backup stays readable for AppendFrom.
        DbfTable::RenameTable(file, backup);
        DbfTable::CreateFrom(file, structure, ttSXFOX, kept);
        DbfTable::DeleteTable(structure);
        auto t = folder.open(QStringLiteral("KUNDEN.DBF"), true);
        EXPECT_EQ(t->IsEncrypted(), encrypted);
        EXPECT_EQ(t->CodePage(), 850);
        t->SetPassword(options.password);
        // The backup is read with its password, and the new table writes with its own; the records
        // arrive in order with Bernd's deletion mark.
        t->AppendFrom(backup, ttSXFOX, QString(), options.password);
        EXPECT_EQ(t->GetIndexNames(), QStringList({"NAME", "ALTER"}));
        EXPECT_EQ(namesAndNotes(*t), QStringList({"Anna/Notiz Anna ", "Bernd/bbbbbbbbbbbb*", "Clara/ "}));
        t->SetOrder(t->TagArea(QStringLiteral("ALTER")));
        t->GoTop();
        // ALTER is descending, so the oldest person, Clara at 50, comes first.
        EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("Clara"));
        t->SetOrder(t->TagArea(QStringLiteral("NAME")));
        EXPECT_TRUE(t->Seek(QStringLiteral("ANNA")));
        t->GoTop();
        // The new ORT field takes a value, so it is a real part of the rebuilt table.
        t->SetValue("ORT", QStringLiteral("Köln"));
        t->Close();
        if (!encrypted)
            continue;
        // In the encrypted run, no plain memo text may appear in the table or memo file once it is
        // closed.
        for (const char *name : {"KUNDEN.DBF", "KUNDEN.FPT"})
            EXPECT_FALSE(kvt::readFileBytes(folder.path(QString::fromLatin1(name))).contains("Notiz"))
                << name;
    }
}

TEST(DbfTableFiles, AppendFromNeverPutsEncipheredDataIntoAPlainTable)
{
    TableFolder folder;
    CreateOptions secret;
    secret.password = kPassword;
    folder.createPeople(QStringLiteral("geheim.dbf"), secret);
    {
        auto t = folder.open(QStringLiteral("geheim.dbf"));
        t->SetPassword(kPassword);
        addPerson(*t, QStringLiteral("Geheim"), 1, 0, true, QDate(), QStringLiteral("Geheime Notiz"));
    }
    folder.createPeople(QStringLiteral("offen.dbf"));
    auto plain = folder.open(QStringLiteral("offen.dbf"));
    plain->SetPassword(kPassword);
    // The source is encrypted and the target plain, so the append is refused instead of copying
    // enciphered bytes into the plain table.
    EXPECT_THROW(plain->AppendFrom(folder.path(QStringLiteral("geheim.dbf")), ttSXFOX, QString(), kPassword),
                 EApolloError);
    // The refused append adds no record at all.
    EXPECT_EQ(plain->QueryRecCount(), 0u);

    // Each table has its own password: the source's is used for reading, the target's for writing.
    CreateOptions other;
    other.password = QStringLiteral("anderes");
    folder.createPeople(QStringLiteral("ziel.dbf"), other);
    auto target = folder.open(QStringLiteral("ziel.dbf"));
    target->SetPassword(other.password);
    // The source password decrypts the records, and the target re-enciphers them with its own
    // password, so the target's memo file holds no readable "Geheim".
    target->AppendFrom(folder.path(QStringLiteral("geheim.dbf")), ttSXFOX, QString(), kPassword);
    target->GoTop();
    EXPECT_EQ(target->GetValue("NAME").toString(), QStringLiteral("Geheim"));
    EXPECT_EQ(target->GetValue("NOTIZ").toString(), QStringLiteral("Geheime Notiz"));
    target->Close();
    EXPECT_FALSE(kvt::readFileBytes(folder.path(QStringLiteral("ziel.fpt"))).contains("Geheim"));
}

TEST(DbfTableFiles, RawRecordCopyCarriesMemosIntoTheTargetMemoFile)
{
    TableFolder folder;
    CreateOptions secret;
    secret.password = kPassword;
    folder.createPeople(QStringLiteral("quelle.dbf"), secret);
    folder.createPeople(QStringLiteral("ziel.dbf"));
    auto source = folder.open(QStringLiteral("quelle.dbf"));
    source->SetPassword(kPassword);
    // The target's memo file is laid out differently, so a copied block number would point elsewhere.
    auto target = folder.open(QStringLiteral("ziel.dbf"));
    // A 300-character memo in the target takes blocks at the start of its memo file, so the copied
    // record's block number would not match there.
    addPerson(*target, QStringLiteral("Vorher"), 1, 0, true, QDate(), QString(300, u'v'));
    addPerson(*source, QStringLiteral("Erster"), 1, 0, true, QDate(), QStringLiteral("erste Notiz"));
    addPerson(*source, QStringLiteral("Zweiter"), 2, 0, true, QDate(2020, 1, 2), QString(200, u'z'));
    source->Go(2);
    target->AppendBlank();
    target->Commit();
    // Passing the source table lets PutRecord read each memo of the raw record from the source and
    // write it into the target's memo file.
    target->PutRecord(source->ApolloGetRecord(), *source);
    target->Commit();
    source->Go(1);
    // Changing the source afterwards must not reach the copy: the copy owns its memo.
    source->SetValue("NOTIZ", QStringLiteral("danach geändert"));
    source->Commit();
    target->Close();

    auto copy = folder.open(QStringLiteral("ziel.dbf"));
    copy->Go(2);
    EXPECT_EQ(copy->GetValue("NAME").toString(), QStringLiteral("Zweiter"));
    EXPECT_EQ(copy->GetValue("GEBOREN").toDate(), QDate(2020, 1, 2));
    EXPECT_EQ(copy->GetValue("NOTIZ").toString(), QString(200, u'z'));
    copy->Go(1);
    // Record 1 of the target still reads its own memo, so the copied memo did not overwrite it.
    EXPECT_EQ(copy->GetValue("NOTIZ").toString(), QString(300, u'v'));
}

TEST(DbfTableFiles, PackReclaimsMemoSpace)
{
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        TableFolder folder;
        CreateOptions options;
        if (encrypted)
            options.password = kPassword;
        folder.createPeople(QStringLiteral("kunden.dbf"), options);
        const QString memoFile = folder.path(QStringLiteral("kunden.fpt"));
        auto t = folder.open(QStringLiteral("kunden.dbf"), true);
        t->SetPassword(options.password);
        // Each memo is 1000 characters of one letter, 'a' + i, so P1 to P4 hold b, c, d and e.
        for (int i = 1; i <= 4; ++i)
            addPerson(*t, QStringLiteral("P%1").arg(i), i, 0, true, QDate(), QString(1000, QChar(u'a' + i)));
        t->Go(1);
        t->Delete();
        t->Go(3);
        // Record 1 is deleted and record 3 gets a larger memo, so both P1's memo and P3's old memo
        // become unused space that Pack must drop.
        t->SetValue("NOTIZ", QString(2000, u'x')); // does not fit: the old blocks become garbage
        t->Commit();
        t->Flush();
        const qint64 before = QFileInfo(memoFile).size();
        // Pack rewrites the memo file with only the memos that live records still use.
        t->Pack();
        // 512 header bytes, then three memos: (8 + 1000) / 64 -> 16 blocks, 2008 -> 32, 1008 -> 16.
        EXPECT_EQ(QFileInfo(memoFile).size(), 512 + (16 + 32 + 16) * 64);
        EXPECT_LT(QFileInfo(memoFile).size(), before);
        EXPECT_EQ(namesAndNotes(*t),
                  QStringList({"P2/cccccccccccc ", "P3/xxxxxxxxxxxx ", "P4/eeeeeeeeeeee "}));
        t->Close();
        // After reopening, the 2000-character memo still reads in full, and no temporary pack
        // files are left in the folder.
        auto again = folder.open(QStringLiteral("kunden.dbf"));
        again->SetPassword(options.password);
        again->Go(2);
        EXPECT_EQ(again->GetValue("NOTIZ").toString(), QString(2000, u'x'));
        EXPECT_EQ(filesIn(folder), QStringList({"kunden.dbf", "kunden.fpt"}));
    }
}

// A pack that stopped half-way: before its commit point the old pair stands, after it the next
// opener completes the new pair.
TEST(DbfTableFiles, InterruptedPackLeavesTheOldOrTheNewPair)
{
    for (const bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "committed" : "not committed");
        TableFolder folder;
        folder.createPeople(QStringLiteral("neu.dbf"));
        {
            auto t = folder.open(QStringLiteral("neu.dbf"));
            addPerson(*t, QStringLiteral("Neu"), 1, 0, true, QDate(), QStringLiteral("neue Notiz"));
        }
        folder.createPeople(QStringLiteral("kunden.dbf"));
        {
            auto t = folder.open(QStringLiteral("kunden.dbf"));
            addPerson(*t, QStringLiteral("Alt"), 1, 0, true, QDate(), QString(700, u'a'));
            addPerson(*t, QStringLiteral("Weg"), 2, 0, true, QDate(), QStringLiteral("weg"));
        }
        // The files of neu.dbf are put under the temporary names a pack would use, to stage a pack
        // stopped either before or after its commit point.
        ASSERT_TRUE(QFile::rename(folder.path(QStringLiteral("neu.fpt")),
                                  folder.path(QStringLiteral("kunden.fpt.pack~"))));
        // The name kunden.dbf.packed marks a pack past its commit point; kunden.dbf.pack~ marks
        // one that had not yet committed.
        ASSERT_TRUE(QFile::rename(folder.path(QStringLiteral("neu.dbf")),
                                  folder.path(committed ? QStringLiteral("kunden.dbf.packed")
                                                        : QStringLiteral("kunden.dbf.pack~"))));
        // Opening kunden.dbf resolves the leftover state: an uncommitted pack is dropped, and a
        // committed one is completed with the staged files.
        auto t = folder.open(QStringLiteral("kunden.dbf"));
        EXPECT_EQ(namesAndNotes(*t), committed ? QStringList({"Neu/neue Notiz "})
                                               : QStringList({"Alt/aaaaaaaaaaaa ", "Weg/weg "}));
        t->Close();
        // In both cases only the table file and its memo remain.
        EXPECT_EQ(filesIn(folder), QStringList({"kunden.dbf", "kunden.fpt"}));
    }
}

// Between Pack's rename and the first use of the new file no other opener may get hold of it.
TEST(DbfTableFiles, PackKeepsTheNewTableLockedThroughTheRename)
{
    // An in-memory file system lets the test run code after each rename, in the gap between Pack's
    // rename and its next step.
    MemoryFileSystem files;
    const QString file = QStringLiteral("/daten/kunden.dbf");
    DbfTable::CreateTable(file, {{"NAME", 'C', 10, 0}, {"NOTIZ", 'M', 10, 0}}, {}, files);
    DbfTable table(QStringLiteral("/daten"), QStringLiteral("kunden.dbf"), files);
    table.setExclusive(true);
    table.Open();
    for (const char *name : {"Anna", "Bernd"}) {
        table.AppendBlank();
        table.SetValue("NAME", QString::fromLatin1(name));
        table.SetValue("NOTIZ", QStringLiteral("Notiz ") + QString::fromLatin1(name));
    }
    table.Go(1);
    table.Delete();
    QStringList intruders;
    // After the rename that puts the packed file under the table's own name, another table tries
    // to open it and records whether it got in.
    files.setAfterRename([&](const QString &, const QString &to) {
        if (to != file)
            return;
        DbfTable other(QStringLiteral("/daten"), QStringLiteral("kunden.dbf"), files);
        try {
            other.Open();
            intruders << QStringLiteral("geöffnet");
        } catch (const EApolloError &) {
            intruders << QStringLiteral("abgewiesen");
        }
    });
    table.Pack();
    // The hook is cleared so later renames, such as those in Close, do not run the probe.
    files.setAfterRename({});
    // Exactly one entry shows the probe ran once, during that rename, and was refused.
    EXPECT_EQ(intruders, QStringList({"abgewiesen"}));
    EXPECT_EQ(table.QueryRecCount(), 1u);
    // Only Bernd is left, and his memo reads correctly from the new memo file.
    EXPECT_EQ(table.GetValue("NOTIZ").toString(), QStringLiteral("Notiz Bernd"));
    // After the pack the table is still held open by this opener.
    EXPECT_TRUE(DbfTable::IsOpenElsewhere(file, files));
    table.Close();
    EXPECT_EQ(files.fileNames(), QStringList({"/daten/kunden.dbf", "/daten/kunden.fpt"}));
}
