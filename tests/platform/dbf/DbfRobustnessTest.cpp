/*
 * Builds DBF files byte by byte, or damages files written by DbfTable, then checks each one.
 * Opening, reading or writing must either raise EApolloError or fall back to what the bytes still
 * allow. RawTable assembles a header, 32-byte field descriptors, a terminator, the records and an
 * end byte. patched overwrites one little-endian value, so each damaged header differs from a
 * valid table in one spot only. The other tests corrupt memo pointers, delete the memo file, and
 * cover Visual FoxPro binary types, dBase III memos, odd widths and dates out of range.
 */
#include "DbfTestSupport.h"
#include "platform/rtl/Exceptions.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>
#include <gtest/gtest.h>

using namespace kvt::dbf;
using namespace kvt::dbf::test;

namespace {

// A table file built byte by byte: header, descriptors, records.
struct RawTable
{
    // Written to byte 0; the tests below set other values and check which flavour the reader
    // reports.
    quint8 version = 0x03;
    // Name, type, width and decimals for each field, in record order.
    std::vector<std::tuple<QByteArray, char, int, int>> fields;
    // Raw bytes of each record, including its leading deletion-flag byte; each should be
    // recordLength long.
    std::vector<QByteArray> records;
    int extraHeader = 0; // Visual FoxPro back link

    QByteArray bytes() const
    {
        // For simpleTable: 32 + 2 * 32 + 1 + 0 = 97.
        const int headerLength = 32 + 32 * int(fields.size()) + 1 + extraHeader;
        // Starts at 1 for the deletion flag; for simpleTable 1 + 5 + 4 = 10, the length of " Anna
        // 12".
        int recordLength = 1;
        for (const auto &f : fields)
            recordLength += std::get<2>(f);
        QByteArray b(headerLength, '\0');
        b[0] = char(version);
        b[1] = 124;
        b[2] = 1;
        b[3] = 1;
        // Record count sits at offset 4, header length at 8 and record length at 10; the damage
        // cases patch these same offsets.
        qToLittleEndian<quint32>(quint32(records.size()), b.data() + 4);
        qToLittleEndian<quint16>(quint16(headerLength), b.data() + 8);
        qToLittleEndian<quint16>(quint16(recordLength), b.data() + 10);
        b[29] = 0x03;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Descriptor i starts at 32 + 32 * i. Bytes not set stay zero, so names are
            // zero-padded, and a name longer than 11 bytes would be cut off by the type byte.
            char *d = b.data() + 32 + 32 * int(i);
            const auto &[name, type, width, decimals] = fields[i];
            std::copy(name.begin(), name.end(), d);
            d[11] = type;
            d[16] = char(width);
            d[17] = char(decimals);
        }
        // The terminator follows the last descriptor; any extraHeader bytes come after it and stay
        // zero.
        b[32 + 32 * int(fields.size())] = '\r';
        for (const QByteArray &r : records)
            b.append(r);
        // The end byte follows the records and is not counted in the record count.
        b.append(char(0x1A));
        return b;
    }
};

RawTable simpleTable()
{
    RawTable t;
    t.fields = {{"NAME", 'C', 5, 0}, {"ZAHL", 'N', 4, 0}};
    // Each record is a space for "not deleted", then NAME padded to 5 bytes and ZAHL right-aligned
    // in 4.
    t.records = {QByteArray(" Anna   12"), QByteArray(" Bernd  34")};
    return t;
}

// A file with one little-endian value (or byte) overwritten at offset.
template <typename T> QByteArray patched(QByteArray bytes, int offset, T value)
{
    // T sets how many bytes are written: quint8 one, quint16 two, quint32 four. bytes is taken by
    // value, so good stays intact for the next case.
    qToLittleEndian<T>(value, bytes.data() + offset);
    return bytes;
}

} // namespace

TEST(DbfRobustness, DamagedHeadersRaiseOrFallBack)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
        int expectedCount; // -1: opening must raise EApolloError
    };
    // 97 header bytes + 2 * 10 record bytes + 1 end byte = 118 bytes.
    const QByteArray good = simpleTable().bytes();
    // When the count is too large, the reader must keep the 2 records the file holds. Cutting 4
    // bytes removes the end byte and the last 3 bytes of record 2, which leaves 1 whole record.
    // Offset 96 = 32 + 64 is the terminator.
    const std::vector<Case> cases = {
        {"empty file", QByteArray(), -1},
        {"shorter than a header", good.left(20), -1},
        {"unknown version byte", patched<quint8>(good, 0, 0x77), -1},
        {"header length past the end", patched<quint16>(good, 8, 60000), -1},
        {"header length below minimum", patched<quint16>(good, 8, 10), -1},
        {"record length zero", patched<quint16>(good, 10, 0), -1},
        {"fields wider than the record", patched<quint16>(good, 10, 5), -1},
        {"field width zero", patched<quint8>(good, 32 + 16, 0), -1},
        {"count larger than the file", patched<quint32>(good, 4, 1000000), 2},
        {"count beyond 2^31", patched<quint32>(good, 4, 0xFFFFFFF0u), 2},
        {"truncated last record", good.left(good.size() - 4), 1},
        // The terminator byte becomes part of a third, cut-off descriptor.
        {"no descriptor terminator", patched<quint8>(good, 32 + 64, 'X'), 2},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh folder, so no file is left over from a previous case.
        TableFolder folder;
        kvt::writeFileBytes(folder.path(QStringLiteral("t.dbf")), c.bytes);
        DbfTable t(folder.dir.path(), QStringLiteral("t.dbf"));
        if (c.expectedCount < 0) {
            try {
                t.Open();
                ADD_FAILURE() << c.what << ": opened";
            } catch (const EApolloError &e) {
                // Raising is not enough: the error must carry a message.
                EXPECT_FALSE(e.Message().isEmpty()) << c.what;
            }
            continue;
        }
        ASSERT_NO_THROW(t.Open()) << c.what;
        EXPECT_EQ(t.QueryRecCount(), quint32(c.expectedCount)) << c.what;
        // Every record the reader counts must give a non-empty NAME, so no partial or invented
        // record gets through.
        for (t.GoTop(); !t.Eof(); t.Skip(1))
            EXPECT_FALSE(t.GetValue(QStringLiteral("NAME")).toString().isEmpty()) << c.what;
    }
}

TEST(DbfRobustness, BadMemoReferencesRaiseWhenRead)
{
    TableFolder folder;
    folder.createPeople();
    {
        auto t = folder.open(QStringLiteral("kunden.dbf"));
        addPerson(*t, QStringLiteral("A"), 1, 0, true, QDate(), QStringLiteral("gut"));
        addPerson(*t, QStringLiteral("B"), 2, 0, true, QDate(), QStringLiteral("auch gut"));
    }
    // Record 1 points far past the memo file; record 2's memo claims more bytes than there are.
    QByteArray table = kvt::readFileBytes(folder.path(QStringLiteral("kunden.dbf")));
    // 32 header bytes, six descriptors of 32 bytes and the terminator give 225, where record 1
    // starts.
    const int header = 32 + 32 * 6 + 1;
    // The deletion flag plus the widths of the five fields before NOTIZ give 43, the offset of
    // NOTIZ's 10-digit block number.
    const int memoOffset = 1 + 20 + 3 + 10 + 1 + 8;
    table.replace(header + memoOffset, 10, QByteArray("    999999"));
    kvt::writeFileBytes(folder.path(QStringLiteral("kunden.dbf")), table);
    QByteArray memo = kvt::readFileBytes(folder.path(QStringLiteral("kunden.fpt")));
    // The memo file is big-endian. With 64-byte blocks, byte 4 of block 9 is the length word of
    // record 2's memo, and it is set to 2^30.
    qToBigEndian<quint32>(1u << 30, memo.data() + 9 * 64 + 4);
    kvt::writeFileBytes(folder.path(QStringLiteral("kunden.fpt")), memo);

    auto t = folder.open(QStringLiteral("kunden.dbf"));
    t->Go(1);
    // Fields outside the memo still read normally; only the memo read raises.
    EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("A"));
    EXPECT_THROW(t->GetValue("NOTIZ"), EApolloError);
    t->Go(2);
    EXPECT_THROW(t->GetValue("NOTIZ"), EApolloError);
}

// The memo file's pointer to its first free block lies far past the end: a new memo goes to the
// end of the file, not gigabytes beyond it.
TEST(DbfRobustness, MemoPointerPastTheEndIsNotFollowed)
{
    TableFolder folder;
    folder.createPeople();
    {
        auto t = folder.open(QStringLiteral("kunden.dbf"));
        addPerson(*t, QStringLiteral("A"), 1, 0, true, QDate(), QStringLiteral("gut"));
        addPerson(*t, QStringLiteral("B"), 2, 0, true, QDate());
    }
    const QString memoFile = folder.path(QStringLiteral("kunden.fpt"));
    QByteArray memo = kvt::readFileBytes(memoFile);
    const qint64 size = memo.size();
    // The first four bytes hold the next free block. 0x7FFFFFFF blocks of 64 bytes would put a new
    // memo about 128 GiB in.
    qToBigEndian<quint32>(0x7FFFFFFFu, memo.data());
    kvt::writeFileBytes(memoFile, memo);
    {
        auto t = folder.open(QStringLiteral("kunden.dbf"));
        t->Go(2);
        t->SetValue("NOTIZ", QStringLiteral("neu"));
        t->Commit();
    }
    // "neu" fits in one block, so the file grows by exactly 64 bytes.
    EXPECT_EQ(QFileInfo(memoFile).size(), size + 64);
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    // After opening, the cursor is on record 1, whose memo must be untouched.
    EXPECT_EQ(t->GetValue("NOTIZ").toString(), QStringLiteral("gut"));
    t->Go(2);
    EXPECT_EQ(t->GetValue("NOTIZ").toString(), QStringLiteral("neu"));
}

TEST(DbfRobustness, MissingMemoFileRaisesOnUseOnly)
{
    TableFolder folder;
    folder.createPeople();
    {
        auto t = folder.open(QStringLiteral("kunden.dbf"));
        addPerson(*t, QStringLiteral("A"), 1, 0, true, QDate(), QStringLiteral("text"));
    }
    QFile::remove(folder.path(QStringLiteral("kunden.fpt")));
    // Opening works without the memo file; only reading the memo raises.
    auto t = folder.open(QStringLiteral("kunden.dbf"));
    EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("A"));
    EXPECT_THROW(t->GetValue("NOTIZ"), EApolloError);
}

TEST(DbfRobustness, VisualFoxProTableReadsItsBinaryTypes)
{
    RawTable raw;
    raw.version = 0x30;
    raw.extraHeader = 263;
    raw.fields = {
        {"NR", 'I', 4, 0}, {"ZEIT", 'T', 8, 0}, {"WERT", 'B', 8, 2}, {"GELD", 'Y', 8, 4}, {"V", 'V', 5, 0}};
    // 1 + 4 + 8 + 8 + 8 + 5 = 34 bytes; the V field's 5 bytes stay zero.
    QByteArray rec(1 + 4 + 8 + 8 + 8 + 5, '\0');
    rec[0] = ' ';
    qToLittleEndian<qint32>(-7, rec.data() + 1);
    // A T field holds the Julian day number in its first 4 bytes and the milliseconds since
    // midnight in the next 4. Here that is 47,655,000 ms for 13:14:15.
    qToLittleEndian<qint32>(qint32(QDate(2023, 5, 17).toJulianDay()), rec.data() + 5);
    qToLittleEndian<qint32>((13 * 3600 + 14 * 60 + 15) * 1000, rec.data() + 9);
    qToLittleEndian<double>(2.75, rec.data() + 13);
    // 123456 ten-thousandths read back as 12.3456.
    qToLittleEndian<qint64>(123456, rec.data() + 21);
    raw.records = {rec};
    TableFolder folder;
    kvt::writeFileBytes(folder.path(QStringLiteral("vfp.dbf")), raw.bytes());
    auto t = folder.open(QStringLiteral("vfp.dbf"));
    EXPECT_EQ(t->Flavour(), DbfFlavour::VisualFoxPro);
    EXPECT_EQ(t->GetValue("NR").toInt(), -7);
    EXPECT_EQ(t->GetValue("ZEIT").toDateTime(), QDateTime(QDate(2023, 5, 17), QTime(13, 14, 15)));
    EXPECT_DOUBLE_EQ(t->GetValue("WERT").toDouble(), 2.75);
    EXPECT_DOUBLE_EQ(t->GetValue("GELD").toDouble(), 12.3456);
    EXPECT_THROW(t->GetValue("V"), EApolloError); // cannot be represented: raised on use
    // Currency is a 64-bit count of ten-thousandths: beyond it a value is refused, not wrapped.
    EXPECT_THROW(t->SetValue("GELD", 1e300), EApolloError);
    // 1e15 * 10^4 = 1e19 is beyond the signed 64-bit limit of about 9.22e18. -9.0e14 gives -9e18,
    // which fits. Both refusals leave the stored 12.3456 in place.
    EXPECT_THROW(t->SetValue("GELD", -1e15), EApolloError);
    EXPECT_DOUBLE_EQ(t->GetValue("GELD").toDouble(), 12.3456);
    t->SetValue("GELD", -9.0e14);
    EXPECT_DOUBLE_EQ(t->GetValue("GELD").toDouble(), -9.0e14);
}

TEST(DbfRobustness, DBaseThreeMemosAreRead)
{
    RawTable raw;
    raw.version = 0x83;
    raw.fields = {{"NAME", 'C', 4, 0}, {"TEXT", 'M', 10, 0}};
    // Record 1's TEXT points to block 1; record 2's TEXT is blank and must read as an empty
    // string.
    raw.records = {QByteArray(" Anna         1"), QByteArray(" Otto          ")};
    TableFolder folder;
    kvt::writeFileBytes(folder.path(QStringLiteral("d3.dbf")), raw.bytes());
    // A 512-byte header whose first four bytes give the next free block, 2. Block 1 begins at byte
    // 512 and its text ends at the two 0x1A bytes.
    QByteArray dbt(512, '\0');
    qToLittleEndian<quint32>(2, dbt.data());
    dbt.append("Hallo dBase");
    dbt.append("\x1A\x1A");
    kvt::writeFileBytes(folder.path(QStringLiteral("d3.dbt")), dbt);
    auto t = folder.open(QStringLiteral("d3.dbf"));
    EXPECT_EQ(t->Flavour(), DbfFlavour::DBase3);
    EXPECT_EQ(t->GetValue("TEXT").toString(), QStringLiteral("Hallo dBase"));
    t->Skip(1);
    EXPECT_EQ(t->GetValue("TEXT").toString(), QString());
    // Reading dBase III memos works, but writing one is refused.
    EXPECT_THROW(t->SetValue("TEXT", QStringLiteral("neu")), EApolloError);
}

TEST(DbfRobustness, OddWidthsOfForeignFilesRaiseOnWrite)
{
    RawTable raw;
    raw.fields = {{"DATUM", 'D', 5, 0}, {"NR", 'I', 2, 0}, {"TEXT", 'M', 3, 0}};
    // The flag, DATUM "2024 " in 5 bytes, NR "ab" in 2, TEXT "   " in 3: 11 bytes, matching the
    // record length.
    raw.records = {QByteArray(" 2024 ab   ")};
    TableFolder folder;
    kvt::writeFileBytes(folder.path(QStringLiteral("odd.dbf")), raw.bytes());
    auto t = folder.open(QStringLiteral("odd.dbf"));
    // A D field that is not 8 wide reads as null instead of raising.
    EXPECT_TRUE(t->GetValue("DATUM").isNull());
    try {
        t->GetValue("NR");
        ADD_FAILURE() << "an I field of width 2 was read";
    } catch (const EApolloError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("muss 4 Bytes breit sein, ist aber 2 breit")))
            << e.what();
    }
    // Writing to any of the three fields raises, whatever their read behaviour.
    for (const char *name : {"DATUM", "NR", "TEXT"})
        EXPECT_THROW(t->SetValue(QString::fromLatin1(name), QStringLiteral("1")), EApolloError) << name;
}

TEST(DbfRobustness, DatesBeyondTheYearsAFieldHoldsAreRefusedAndTheFieldKept)
{
    // A Visual FoxPro table (date-time fields exist only there): one blank record.
    RawTable raw;
    raw.version = 0x30;
    raw.extraHeader = 263;
    raw.fields = {{"TAG", 'D', 8, 0}, {"ZEIT", 'T', 8, 0}};
    QByteArray rec(1 + 8 + 8, '\0');
    rec[0] = ' ';
    // TAG is blank (spaces); ZEIT's bytes stay zero.
    std::memset(rec.data() + 1, ' ', 8);
    raw.records = {rec};
    TableFolder folder;
    kvt::writeFileBytes(folder.path(QStringLiteral("daten.dbf")), raw.bytes());
    auto t = folder.open(QStringLiteral("daten.dbf"));
    // Both fields first get a known value, so a refused write can be checked against it.
    const QDate kept(2024, 2, 29);
    t->SetValue("TAG", kept);
    t->SetValue("ZEIT", QDateTime(kept, QTime(8, 30)));
    const struct
    {
        QDate date;
        bool storable;
    } cases[] = {{QDate(1, 1, 1), true},     {QDate(9999, 12, 31), true}, {QDate(10000, 1, 1), false},
                 {QDate(-1, 12, 31), false}, {QDate(-4800, 1, 1), false}, {QDate(5000000, 1, 1), false}};
    for (const auto &c : cases) {
        for (const char *field : {"TAG", "ZEIT"}) {
            // Saved so that a storable case can be undone and a refused one compared.
            const QVariant before = t->GetValue(field);
            const QVariant value = QString::fromLatin1(field) == QStringLiteral("TAG")
                                       ? QVariant(c.date)
                                       : QVariant(QDateTime(c.date, QTime(12, 0)));
            if (c.storable) {
                t->SetValue(field, value);
                EXPECT_EQ(t->GetValue(field), value) << field << " " << c.date.year();
                // Restored, so the next case starts from the known value.
                t->SetValue(field, before);
            } else {
                EXPECT_THROW(t->SetValue(field, value), EApolloError) << field << " " << c.date.year();
                EXPECT_EQ(t->GetValue(field), before) << field << " " << c.date.year();
            }
        }
    }
    t->Commit();
    // An invalid QVariant clears the field, even after a commit.
    t->SetValue("TAG", QVariant());
    EXPECT_TRUE(t->GetValue("TAG").isNull()); // no date: the field is blank, as before
}
