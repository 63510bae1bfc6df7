/*
 * Exercises DbfTable on single tables. It covers every field type across a reopen, the on-disk
 * header and memo layout, deletion and Pack, navigation bounds, raw record copies, refused values,
 * read-only opens and code pages. It also covers filters, Locate, files beyond 2 GB, how logical
 * letters are read, out-of-range memo references, exact number text, and when a memo change
 * reaches the file. Several tests read or patch the raw bytes, using le16 and le32 to decode
 * little-endian integers at a byte offset, as the DBF header stores them.
 */
#include "DbfTestSupport.h"
#include "platform/rtl/Exceptions.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace kvt::dbf;
using namespace kvt::dbf::test;

namespace {

quint16 le16(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 le32(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

} // namespace

TEST(DbfTable, EveryFieldTypeSurvivesWriteAndReopen)
{
    TableFolder folder;
    const QString file = folder.path(QStringLiteral("alle.dbf"));
    DbfTable::CreateTable(file, {{"TEXT", 'C', 12, 0},
                                 {"BETRAG", 'N', 10, 2},
                                 {"ANZAHL", 'N', 8, 0},
                                 {"FAKTOR", 'F', 12, 4},
                                 {"AKTIV", 'L', 1, 0},
                                 {"DATUM", 'D', 8, 0},
                                 {"NOTIZ", 'M', 10, 0},
                                 {"NUMMER", 'I', 4, 0}});
    {
        auto t = folder.open(QStringLiteral("alle.dbf"));
        t->AppendBlank();
        t->SetValue("TEXT", QStringLiteral("Müller ß€"));
        t->SetValue("BETRAG", -1234.5);
        t->SetValue("ANZAHL", 99999999);
        t->SetValue("FAKTOR", 3.1416);
        t->SetValue("AKTIV", true);
        t->SetValue("DATUM", QDate(2024, 2, 29));
        t->SetValue("NOTIZ", QStringLiteral("Zeile 1\r\nZeile 2 mit Ümlaut"));
        t->SetValue("NUMMER", -2147483647);
        // The second record gets no values, so it shows what each type reads back when blank.
        t->AppendBlank(); // second record stays blank
        t->Close();
    }
    auto t = folder.open(QStringLiteral("alle.dbf"));
    ASSERT_EQ(t->QueryRecCount(), 2u);
    t->GoTop();
    EXPECT_EQ(t->GetValue("TEXT").toString(), QStringLiteral("Müller ß€"));
    // GetString returns the stored text padded to the field width: 9 characters plus 3 spaces make
    // 12.
    EXPECT_EQ(t->GetString("TEXT"), QStringLiteral("Müller ß€   "));
    EXPECT_DOUBLE_EQ(t->GetValue("BETRAG").toDouble(), -1234.5);
    EXPECT_EQ(t->GetValue("ANZAHL").toLongLong(), 99999999);
    EXPECT_DOUBLE_EQ(t->GetValue("FAKTOR").toDouble(), 3.1416);
    EXPECT_EQ(t->GetValue("AKTIV").toBool(), true);
    EXPECT_EQ(t->GetValue("DATUM").toDate(), QDate(2024, 2, 29));
    EXPECT_EQ(t->GetValue("NOTIZ").toString(), QStringLiteral("Zeile 1\r\nZeile 2 mit Ümlaut"));
    EXPECT_EQ(t->GetValue("NUMMER").toInt(), -2147483647);
    t->Skip(1);
    EXPECT_FALSE(t->Eof());
    EXPECT_EQ(t->GetValue("TEXT").toString(), QString());
    // Blank numeric, logical and date fields read as null, while blank character and memo fields
    // read as empty text and a blank integer as 0.
    EXPECT_TRUE(t->GetValue("BETRAG").isNull());
    EXPECT_TRUE(t->GetValue("AKTIV").isNull());
    EXPECT_TRUE(t->GetValue("DATUM").isNull());
    EXPECT_EQ(t->GetValue("NOTIZ").toString(), QString());
    EXPECT_EQ(t->GetValue("NUMMER").toInt(), 0);
    t->Skip(1);
    EXPECT_TRUE(t->Eof());
}

TEST(DbfTable, HeaderAndMemoFileFollowTheFoxProLayout)
{
    TableFolder folder;
    const QString file = folder.createPeople();
    {
        auto t = folder.open(QStringLiteral("kunden.dbf"));
        addPerson(*t, QStringLiteral("Anna"), 30, 10.5, true, QDate(1994, 1, 2), QString(100, u'x'));
        addPerson(*t, QStringLiteral("Bernd"), 40, 20, false, QDate(1984, 3, 4));
        addPerson(*t, QStringLiteral("Clara"), 50, 30, true, QDate(1974, 5, 6), QStringLiteral("kurz"));
    }
    const QByteArray b = kvt::readFileBytes(file);
    const int fields = 6;
    // Record length is the deletion flag plus the field widths: 1 + 20 + 3 + 10 + 1 + 8 + 10 = 53.
    const int recLen = 1 + 20 + 3 + 10 + 1 + 8 + 10;
    EXPECT_EQ(quint8(b[0]), 0xF5);
    // The header stores the record count at offset 4, the header length 32 + 6 × 32 + 1 = 225 at
    // offset 8 and the record length at offset 10.
    EXPECT_EQ(le32(b, 4), 3u);
    EXPECT_EQ(le16(b, 8), 32 + 32 * fields + 1);
    EXPECT_EQ(le16(b, 10), recLen);
    // Offset 29 holds the code page mark; for code page 850 another value is written.
    EXPECT_EQ(quint8(b[29]), 0x03);
    // The header ends with a carriage return, the records follow, and one 0x1A byte closes the
    // file: 225 + 3 × 53 + 1 = 385 bytes.
    EXPECT_EQ(b[32 + 32 * fields], '\r');
    EXPECT_EQ(b.size(), 32 + 32 * fields + 1 + 3 * recLen + 1);
    EXPECT_EQ(b.back(), char(0x1A));
    // Each 32-byte field descriptor starts with the name; the type is at offset 11, the width at
    // 16 and the decimals at 17.
    EXPECT_EQ(QByteArray(b.constData() + 32, 4), QByteArray("NAME"));
    EXPECT_EQ(b[32 + 11], 'C');
    EXPECT_EQ(quint8(b[32 + 32 * 2 + 16]), 10); // BETRAG width
    EXPECT_EQ(quint8(b[32 + 32 * 2 + 17]), 2);  // and decimals

    const QByteArray memo = kvt::readFileBytes(folder.path(QStringLiteral("kunden.fpt")));
    ASSERT_GE(memo.size(), 512);
    // The memo file is big-endian: the next free block number is at offset 0 and the block size at
    // offset 6.
    EXPECT_EQ(qFromBigEndian<quint16>(memo.constData() + 6), 64);
    const quint32 nextFree = qFromBigEndian<quint32>(memo.constData());
    // 512 header bytes = 8 blocks; 100 bytes + 8 = 2 blocks; "kurz" = 1 block.
    EXPECT_EQ(nextFree, 8u + 2u + 1u);
    EXPECT_EQ(memo.size(), qint64(nextFree) * 64);
    // Anna's memo starts in block 8, right after the header; its header holds type 1 for text and
    // then the length 100.
    EXPECT_EQ(qFromBigEndian<quint32>(memo.constData() + 8 * 64), 1u); // text block
    EXPECT_EQ(qFromBigEndian<quint32>(memo.constData() + 8 * 64 + 4), 100u);
}

TEST(DbfTable, DeleteMarksAndPackRemovesRecords)
{
    TableFolder folder;
    const QString file = folder.createPeople();
    auto t = folder.open(QStringLiteral("kunden.dbf"), true);
    for (int i = 1; i <= 5; ++i)
        addPerson(*t, QStringLiteral("P%1").arg(i), i, i, true, QDate(2000, 1, i),
                  QStringLiteral("Notiz %1").arg(i));
    t->Go(2);
    t->Delete();
    t->Go(4);
    t->Delete();
    EXPECT_TRUE(t->Deleted());
    t->Flush();
    const QByteArray before = kvt::readFileBytes(file);
    const int header = 32 + 32 * 6 + 1;
    const int recLen = 53;
    // The first byte of each record is the deletion flag: '*' for record 2 at header + 53, a space
    // for the live record 1.
    EXPECT_EQ(before[header + recLen * 1], '*');
    EXPECT_EQ(before[header + recLen * 0], ' ');

    t->Pack();
    // Pack keeps records 1, 3 and 5 in order, and their memos still belong to them.
    EXPECT_EQ(t->QueryRecCount(), 3u);
    QStringList names;
    for (t->GoTop(); !t->Eof(); t->Skip(1))
        names << t->GetValue("NAME").toString() + "/" + t->GetValue("NOTIZ").toString();
    EXPECT_EQ(names, QStringList({"P1/Notiz 1", "P3/Notiz 3", "P5/Notiz 5"}));
    t->Close();
    const QByteArray after = kvt::readFileBytes(file);
    EXPECT_EQ(le32(after, 4), 3u);
    // After the pack, the header count and the file size both reflect three records.
    EXPECT_EQ(after.size(), header + 3 * recLen + 1);
}

TEST(DbfTable, NavigationReportsBofAndEof)
{
    TableFolder folder;
    folder.createPeople();
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    t->GoTop();
    // On an empty table GoTop sets both Eof and Bof.
    EXPECT_TRUE(t->Eof());
    EXPECT_TRUE(t->Bof());
    for (int i = 1; i <= 3; ++i)
        addPerson(*t, QStringLiteral("P%1").arg(i), i, 0, true, QDate());
    t->GoBottom();
    EXPECT_EQ(t->RecNo(), 3u);
    t->Skip(1);
    EXPECT_TRUE(t->Eof());
    // Skipping past the last record puts RecNo at count + 1, here 4.
    EXPECT_EQ(t->RecNo(), 4u);
    t->Skip(-1);
    EXPECT_EQ(t->RecNo(), 3u);
    t->GoTop();
    t->Skip(-1);
    EXPECT_TRUE(t->Bof());
    // Skipping before the first record sets Bof but leaves RecNo at 1.
    EXPECT_EQ(t->RecNo(), 1u);
    // Go to a record beyond the count fails and leaves the table at Eof.
    EXPECT_FALSE(t->Go(9));
    EXPECT_TRUE(t->Eof());
    EXPECT_TRUE(t->Go(2));
    EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("P2"));
}

TEST(DbfTable, RawRecordCopiesBetweenTables)
{
    TableFolder folder;
    folder.createPeople(QStringLiteral("a.dbf"));
    folder.createPeople(QStringLiteral("b.dbf"));
    auto a = folder.open(QStringLiteral("a.dbf"));
    auto b = folder.open(QStringLiteral("b.dbf"));
    addPerson(*a, QStringLiteral("Kopie"), 7, 1.25, true, QDate(2020, 12, 31));
    EXPECT_EQ(a->RecSize(), 53);
    const QByteArray raw = a->ApolloGetRecord();
    ASSERT_EQ(raw.size(), 53);
    b->AppendBlank();
    b->PutRecord(raw);
    b->Commit();
    b->GoTop();
    EXPECT_EQ(b->GetValue("NAME").toString(), QStringLiteral("Kopie"));
    EXPECT_EQ(b->GetValue("GEBOREN").toDate(), QDate(2020, 12, 31));
    // A raw record must be exactly RecSize bytes long; a 10-byte buffer is refused.
    EXPECT_THROW(b->PutRecord(raw.left(10)), EApolloError);
}

TEST(DbfTable, ValuesThatDoNotFitAreRefused)
{
    TableFolder folder;
    folder.createPeople();
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    t->AppendBlank();
    // ALTER has width 3, so four digits do not fit, and text that is not a number is refused for a
    // numeric field.
    EXPECT_THROW(t->SetValue("ALTER", 1000), EApolloError);
    EXPECT_THROW(t->SetValue("BETRAG", QStringLiteral("abc")), EApolloError);
    EXPECT_THROW(t->SetValue("GIBTSNICHT", 1), EApolloError);
    // Character fields are cut rather than refused, unlike numbers.
    t->SetValue("NAME", QString(30, u'a')); // character fields are cut to their width
    EXPECT_EQ(t->GetValue("NAME").toString(), QString(20, u'a'));
}

TEST(DbfTable, ReadOnlyFileOpensReadOnly)
{
    TableFolder folder;
    const QString file = folder.createPeople();
    {
        auto t = folder.open(QStringLiteral("kunden.dbf"));
        addPerson(*t, QStringLiteral("Anna"), 1, 1, true, QDate());
    }
    QFile::setPermissions(file, QFile::ReadOwner);
    // root may write every file: then the read-only setting stands in for the file's permission.
    DbfTable table(folder.dir.path(), QStringLiteral("kunden.dbf"));
    table.setReadOnly(QFileInfo(file).isWritable());
    table.Open();
    DbfTable *t = &table;
    EXPECT_TRUE(t->ReadOnly());
    EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("Anna"));
    EXPECT_THROW(t->SetValue("NAME", QStringLiteral("X")), EApolloError);
    EXPECT_THROW(t->AppendBlank(), EApolloError);
}

TEST(DbfTable, CodePageMarkDecidesTheTextEncoding)
{
    TableFolder folder;
    const QString file = folder.path(QStringLiteral("dos.dbf"));
    CreateOptions options;
    options.codePage = 850;
    DbfTable::CreateTable(file, {{"NAME", 'C', 10, 0}}, options);
    {
        auto t = folder.open(QStringLiteral("dos.dbf"));
        t->AppendBlank();
        t->SetValue("NAME", QStringLiteral("Größe"));
    }
    const QByteArray b = kvt::readFileBytes(file);
    EXPECT_EQ(quint8(b[29]), 0x02);
    // Header for one field: 32 + 32 + 1 = 65; the byte at 1 + 2 past it is the third character,
    // after the deletion flag, "G" and "r".
    const int header = 32 + 32 + 1;
    EXPECT_EQ(quint8(b[header + 1 + 2]), 0x94); // ö in code page 850
    auto t = folder.open(QStringLiteral("dos.dbf"));
    // Reading back decodes through the same code page, so the text round-trips.
    EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("Größe"));
}

TEST(DbfTable, BitFilterAndExpressionFilterHideRecords)
{
    TableFolder folder;
    folder.createPeople();
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    for (int i = 1; i <= 6; ++i)
        addPerson(*t, QStringLiteral("P%1").arg(i), i * 10, 0, i % 2 == 0, QDate());
    auto visibleNames = [&] {
        QStringList names;
        for (t->GoTop(); !t->Eof(); t->Skip(1))
            names << t->GetValue("NAME").toString();
        return names;
    };
    const int h = t->RYOFilterCreate();
    t->RYOFilterSetBit(h, 2, true);
    t->RYOFilterSetBit(h, 5, true);
    t->RYOFilterSetBit(h, 6, true);
    // Bit 6 is set and then cleared again, so only records 2 and 5 remain in the bit filter.
    t->RYOFilterSetBit(h, 6, false);
    t->RYOFilterActivate(h, 1);
    EXPECT_EQ(visibleNames(), QStringList({"P2", "P5"}));
    t->RYOFilterActivate(h, 0);
    t->SetFilter(QStringLiteral("AKTIV .AND. ALTER > 20"));
    EXPECT_EQ(t->DBFilter(), QStringLiteral("AKTIV .AND. ALTER > 20"));
    // Only P4 (40) and P6 (60) are both active and older than 20.
    EXPECT_EQ(visibleNames(), QStringList({"P4", "P6"}));
    // GoBottom and Skip(-1) also skip the records the filter hides.
    t->GoBottom();
    EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("P6"));
    t->Skip(-1);
    EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("P4"));
    // A filter must be a logical expression; a numeric one is refused.
    EXPECT_THROW(t->SetFilter(QStringLiteral("ALTER + 1")), EApolloError);
    t->SetFilter(QString());
    t->Go(3);
    t->Delete();
    t->setShowDeleted(false);
    // With deleted records hidden, the marked record 3 drops out, leaving 5 of 6.
    EXPECT_EQ(visibleNames().size(), 5);
}

TEST(DbfTable, LocateFindsByValue)
{
    TableFolder folder;
    folder.createPeople();
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    addPerson(*t, QStringLiteral("Anna"), 30, 0, true, QDate());
    addPerson(*t, QStringLiteral("Bernd"), 41, 0, true, QDate());
    // With the third argument true, "bernd" matches "Bernd"; with false it does not.
    EXPECT_TRUE(t->Locate("NAME", QStringLiteral("bernd"), true));
    EXPECT_EQ(t->RecNo(), 2u);
    EXPECT_FALSE(t->Locate("NAME", QStringLiteral("bernd"), false));
    EXPECT_TRUE(t->Locate("ALTER", 41, false));
    EXPECT_EQ(t->RecNo(), 2u);
}

TEST(DbfTable, RecordsBeyondTwoGigabytesAreReachable)
{
    TableFolder folder;
    const QString file = folder.path(QStringLiteral("gross.dbf"));
    DbfTable::CreateTable(file, {{"TEXT", 'C', 200, 0}});
    // 15 million records of 201 bytes: a sparse file of about 3 GB.
    const quint32 count = 15000000;
    const qint64 header = 32 + 32 + 1;
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The file is grown to full size and the count patched at offset 4, so no records need to
        // be written one by one.
        ASSERT_TRUE(f.resize(header + qint64(count) * 201 + 1));
        f.seek(4);
        char bytes[4];
        qToLittleEndian<quint32>(count, bytes);
        f.write(bytes, 4);
    }
    {
        auto t = folder.open(QStringLiteral("gross.dbf"), true);
        ASSERT_EQ(t->QueryRecCount(), count);
        ASSERT_TRUE(t->Go(count));
        t->SetValue("TEXT", QStringLiteral("ganz hinten"));
        t->AppendBlank();
        t->SetValue("TEXT", QStringLiteral("angehängt"));
    }
    // Appending one record adds 201 bytes and keeps the one end byte.
    const qint64 expectedSize = header + qint64(count + 1) * 201 + 1;
    EXPECT_EQ(QFileInfo(file).size(), expectedSize);
    auto t = folder.open(QStringLiteral("gross.dbf"));
    EXPECT_EQ(t->QueryRecCount(), count + 1);
    t->Go(count);
    EXPECT_EQ(t->GetValue("TEXT").toString(), QStringLiteral("ganz hinten"));
    t->GoBottom();
    EXPECT_EQ(t->GetValue("TEXT").toString(), QStringLiteral("angehängt"));
}

TEST(DbfTable, LocateThatFindsNothingKeepsThePosition)
{
    TableFolder folder;
    folder.createPeople();
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    for (const char *name : {"Anna", "Bernd", "Clara"})
        addPerson(*t, QString::fromLatin1(name), 1, 0, true, QDate());
    t->Go(2);
    // A failed Locate restores the record it started on instead of leaving the table at Eof.
    EXPECT_FALSE(t->Locate("NAME", QStringLiteral("Dora"), true));
    EXPECT_FALSE(t->Eof());
    EXPECT_EQ(t->RecNo(), 2u);
    EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("Bernd"));
}

// Every reader of a logical field (values, expressions, filters, index keys) reads each stored
// letter the same way.
TEST(DbfTable, LogicalLettersMeanTheSameEverywhere)
{
    struct Case
    {
        char stored;
        QVariant value; // null: unknown
    };
    const std::vector<Case> cases = {{'T', true},  {'t', true},  {'Y', true},       {'y', true},
                                     {'J', true},  {'j', true},  {'F', false},      {'f', false},
                                     {'N', false}, {'n', false}, {'?', QVariant()}, {' ', QVariant()}};
    TableFolder folder;
    const QString file = folder.path(QStringLiteral("logik.dbf"));
    DbfTable::CreateTable(file, {{"NR", 'N', 2, 0}, {"AKTIV", 'L', 1, 0}});
    {
        auto t = folder.open(QStringLiteral("logik.dbf"));
        for (std::size_t i = 0; i < cases.size(); ++i) {
            t->AppendBlank();
            t->SetValue("NR", int(i));
        }
    }
    QByteArray bytes = kvt::readFileBytes(file);
    // Each record has 4 bytes, the flag, NR (2) and AKTIV (1), so the logical byte of record i is
    // at header + i × 4 + 3 with header 97.
    const int header = 32 + 2 * 32 + 1;
    for (std::size_t i = 0; i < cases.size(); ++i)
        bytes[header + int(i) * 4 + 3] = cases[i].stored;
    kvt::writeFileBytes(file, bytes);

    auto t = folder.open(QStringLiteral("logik.dbf"));
    t->IndexTag(QString(), QStringLiteral("AKTIV"), QStringLiteral("AKTIV"), 0, false);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(1, cases[i].stored));
        // An unknown value counts as false in expressions and filters, but GetValue returns null
        // for it.
        const bool truth = cases[i].value.isValid() && cases[i].value.toBool();
        t->Go(quint32(i + 1));
        const QVariant v = t->GetValue("AKTIV");
        EXPECT_EQ(v.isNull(), !cases[i].value.isValid());
        EXPECT_EQ(v.toBool(), truth);
        EXPECT_EQ(t->EvalString(QStringLiteral("AKTIV")),
                  truth ? QStringLiteral(".T.") : QStringLiteral(".F."));
        EXPECT_EQ(t->EvalString(QStringLiteral("IIF(AKTIV, 'ja', 'nein')")),
                  truth ? QStringLiteral("ja") : QStringLiteral("nein"));
    }
    t->SetFilter(QStringLiteral("AKTIV"));
    QList<int> shown;
    for (t->GoTop(); !t->Eof(); t->Skip(1))
        shown << t->GetValue("NR").toInt();
    // Only the six records with true letters pass the filter.
    EXPECT_EQ(shown, QList<int>({0, 1, 2, 3, 4, 5}));
    t->SetFilter(QString());
    t->SetOrder(1);
    // The index on AKTIV finds a record for the search text "J", and that record reads true.
    EXPECT_TRUE(t->Seek(QStringLiteral("J")));
    EXPECT_EQ(t->GetValue("AKTIV").toBool(), true);
}

TEST(DbfTable, MemoReferenceBeyondThirtyTwoBitsRaises)
{
    TableFolder folder;
    const QString file = folder.createPeople();
    {
        auto t = folder.open(QStringLiteral("kunden.dbf"));
        addPerson(*t, QStringLiteral("A"), 1, 0, true, QDate(), QStringLiteral("text"));
    }
    QByteArray table = kvt::readFileBytes(file);
    const int header = 32 + 32 * 6 + 1;
    // Offset 43 is the memo field, after the flag and the first five fields; its 10 digits are
    // replaced by 4294967296, which is 2^32, one past the largest 32-bit block number.
    const int memoOffset = 1 + 20 + 3 + 10 + 1 + 8;
    table.replace(header + memoOffset, 10, QByteArray("4294967296"));
    kvt::writeFileBytes(file, table);
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    // Reading the memo throws, but the field is not blank, because it still holds digits.
    EXPECT_THROW(t->GetValue("NOTIZ"), EApolloError);
    EXPECT_FALSE(t->IsBlank(6));
}

// Integers and decimal texts are written digit for digit, not through a double.
TEST(DbfTable, NumbersAreWrittenExactly)
{
    struct Case
    {
        int width;
        int decimals;
        QVariant value;
        const char *stored; // nullptr: refused
    };
    const std::vector<Case> cases = {
        {20, 0, QVariant(qlonglong(9007199254740993LL)), "    9007199254740993"},
        {20, 0, QVariant(qlonglong(-9223372036854775807LL)), "-9223372036854775807"},
        {20, 0, QVariant(qulonglong(18446744073709551615ULL)), "18446744073709551615"},
        {20, 0, QVariant(QStringLiteral("12345678901234567890")), "12345678901234567890"},
        {20, 2, QVariant(QStringLiteral("123456789012345.67")), "  123456789012345.67"},
        {20, 2, QVariant(qlonglong(12345678901234567LL)), "12345678901234567.00"},
        {8, 2, QVariant(QStringLiteral("1,005")), "    1.01"},
        {8, 2, QVariant(QStringLiteral("-0.004")), "    0.00"},
        {8, 0, QVariant(QStringLiteral(" +42 ")), "      42"},
        {8, 2, QVariant(2.5), "    2.50"},
        {5, 0, QVariant(123456), nullptr},
        {20, 0, QVariant(QStringLiteral("123456789012345678901")), nullptr},
        {20, 2, QVariant(qlonglong(123456789012345678LL)), nullptr},
        {8, 0, QVariant(QStringLiteral("12a")), nullptr},
    };
    TableFolder folder;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(QStringLiteral("case %1: %2").arg(i).arg(c.value.toString()).toStdString());
        const QString name = QStringLiteral("zahl%1.dbf").arg(i);
        DbfTable::CreateTable(folder.path(name), {{"WERT", 'N', c.width, c.decimals}});
        auto t = folder.open(name);
        t->AppendBlank();
        if (!c.stored) {
            EXPECT_THROW(t->SetValue("WERT", c.value), EApolloError);
            continue;
        }
        t->SetValue("WERT", c.value);
        EXPECT_EQ(t->GetString("WERT"), QString::fromLatin1(c.stored));
    }
}

// The memo a record in the file refers to is never written over before that record is: another
// opener reads the old text until Commit, and a change refused at Commit (its key cannot be made)
// leaves record and memo as they were, also for the next opener. Later edits reuse the blocks a
// change wrote itself.
TEST(DbfTable, TheCommittedMemoStaysUntilTheRecordIsWritten)
{
    TableFolder folder;
    folder.createPeople();
    const QString old = QStringLiteral("eine lange alte Notiz");
    {
        auto t = folder.open(QStringLiteral("kunden.dbf"), true);
        addPerson(*t, QStringLiteral("Anna"), 4, 0, true, QDate(), old);
        addPerson(*t, QStringLiteral("Bernd"), 5, 0, true, QDate(), QStringLiteral("zweite"));
        // The key 100 / ALTER cannot be made for ALTER 0, which lets the test force Commit to
        // fail.
        t->IndexTag(QString(), QStringLiteral("QUOTE"), QStringLiteral("100 / ALTER"), 0, false);
    }
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    auto other = folder.open(QStringLiteral("kunden.dbf"));
    const auto otherReads = [&] {
        other->Go(1);
        return other->GetValue("NOTIZ").toString();
    };
    t->Go(1);
    // The new memo goes to fresh blocks, even though it would fit the old ones, so the other
    // opener keeps reading the old text until Commit.
    t->SetValue("NOTIZ", QStringLiteral("neu")); // would fit the old blocks
    EXPECT_EQ(otherReads(), old);
    t->SetValue("ALTER", 0);
    // ALTER 0 makes the QUOTE key fail, so Commit throws and drops both pending changes.
    EXPECT_THROW(t->Commit(), EApolloError);
    // After the failed Commit, the record reads the old memo, and ALTER is back to 4, as the
    // reopen below shows.
    EXPECT_EQ(t->GetValue("NOTIZ").toString(), old);
    EXPECT_EQ(otherReads(), old);

    t->SetValue("NOTIZ", QStringLiteral("neu"));
    const qint64 grown = QFileInfo(folder.path(QStringLiteral("kunden.fpt"))).size();
    t->SetValue("NOTIZ", QStringLiteral("neuer")); // over the blocks this change wrote
    // The second edit reuses the blocks the first one wrote, so the memo file does not grow.
    EXPECT_EQ(QFileInfo(folder.path(QStringLiteral("kunden.fpt"))).size(), grown);
    t->Commit();
    EXPECT_EQ(otherReads(), QStringLiteral("neuer"));
    t->Close();
    t = folder.open(QStringLiteral("kunden.dbf"));
    t->Go(1);
    EXPECT_EQ(t->GetValue("NOTIZ").toString(), QStringLiteral("neuer"));
    EXPECT_EQ(t->GetValue("ALTER").toInt(), 4);

    // A record copied in raw refers to the other record's memo: a new text never goes over it.
    const QByteArray first = t->ApolloGetRecord();
    t->Go(2);
    // Record 2 now refers to record 1's memo blocks.
    t->PutRecord(first);
    // A new memo for record 2 is written elsewhere, so record 1 keeps "neuer".
    t->SetValue("NOTIZ", QStringLiteral("kurz"));
    t->Commit();
    t->Go(1);
    EXPECT_EQ(t->GetValue("NOTIZ").toString(), QStringLiteral("neuer"));
    t->Go(2);
    EXPECT_EQ(t->GetValue("NOTIZ").toString(), QStringLiteral("kurz"));
}
