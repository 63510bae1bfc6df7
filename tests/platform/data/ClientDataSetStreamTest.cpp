/*
 * Checks that TClientDataSet saves and loads its binary data packet without loss. A table with
 * every storable field type, one row of hard values and one row of nulls must come back with the
 * same names, types, sizes and buffer values. The round trips go through streams, files and the
 * two byte-to-text mappings used by the change log. Malformed packets and variant values of kinds
 * the format rejects must raise EReadError, and the table loaded earlier must stay as it was.
 * Saving an unsupported variant kind raises EWriteError. Hand-built packets and a stored fixture
 * check that both format versions decode.
 */
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QPointF>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cmath>
#include <gtest/gtest.h>

namespace {

using enum TFieldType;

// One column of the test table: its definition plus the value that must survive the round trip.
// The value is compared against bufferValue, so dates are day-count doubles and BCD values are
// text.
struct Column
{
    const char *name;
    TFieldType type;
    int size;
    QVariant value; // buffer representation
};

// One column per storable type with a value that is hard to keep.
std::vector<Column> columns()
{
    // Letters and a currency sign outside ASCII test the string encoding.
    const QString umlauts = QStringLiteral("Grüße, Öl & Maß €");
    QString withNul = QStringLiteral("vor");
    // An embedded NUL must not cut the text short.
    withNul += QChar(0);
    withNul += QStringLiteral("nach");
    QString loneSurrogate = QStringLiteral("a");
    // A lone high surrogate is not valid UTF-16, so a round trip through UTF-8 would lose it.
    loneSurrogate += QChar(char16_t(0xD800));
    // A memo of one mebibyte of a non-ASCII letter tests large lengths.
    const QString memo(1024 * 1024, QChar(u'ä'));
    QByteArray blob;
    // All 256 byte values in ascending order.
    for (int i = 0; i < 256; ++i)
        blob.append(char(i));
    // S_FIXED keeps its trailing blank, and the integer columns use the extreme values of their
    // types. B_GRAPHIC holds an empty array that must still read back as not null.
    return {
        {"S_STRING", ftString, 40, umlauts},
        {"S_NUL", ftString, 20, withNul},
        {"S_WIDE", ftWideString, 10, loneSurrogate},
        {"S_FIXED", ftFixedChar, 3, QStringLiteral("ab ")},
        {"S_GUID", ftGuid, 38, QStringLiteral("{01234567-89AB-CDEF-0123-456789ABCDEF}")},
        {"M_MEMO", ftMemo, 0, memo},
        {"M_WIDE", ftWideMemo, 0, QStringLiteral("Zeile 1\r\nZeile 2")},
        {"N_SMALL", ftSmallint, 0, -32768},
        {"N_INT", ftInteger, 0, std::numeric_limits<int>::min()},
        {"N_WORD", ftWord, 0, 65535},
        {"N_SHORT", ftShortint, 0, -128},
        {"N_BYTE", ftByte, 0, 255},
        {"N_AUTO", ftAutoInc, 0, 17},
        {"N_LARGE", ftLargeint, 0, std::numeric_limits<qint64>::min()},
        {"N_LONGWORD", ftLongWord, 0, qint64(4294967295LL)},
        {"N_BOOL", ftBoolean, 0, true},
        {"N_FLOAT", ftFloat, 0, -1.0 / 3.0},
        {"N_CURR", ftCurrency, 0, -922337203685477.5807},
        {"N_BCD", ftBCD, 4, QStringLiteral("12.3456")},
        {"N_FMTBCD", ftFMTBcd, 6, QStringLiteral("-99999999999999999999999999999.999999")},
        {"N_EXT", ftExtended, 0, 1e300},
        {"N_SINGLE", ftSingle, 0, 1.5},
        {"D_DATE", ftDate, 0, -100000.0},          // 1626, before 1753
        {"D_TIME", ftTime, 0, 0.999988425925926},  // 23:59:59
        {"D_DATETIME", ftDateTime, 0, -657434.25}, // 1 Jan 0100 06:00
        {"D_STAMP", ftTimeStamp, 0, 45000.5},
        {"B_BYTES", ftBytes, 4, QByteArray("\0\1\2\3", 4)},
        {"B_VARBYTES", ftVarBytes, 10, QByteArray("\xff\xfe", 2)},
        {"B_BLOB", ftBlob, 0, blob},
        {"B_GRAPHIC", ftGraphic, 0, QByteArray()},
        {"V_VARIANT", ftVariant, 0, QVariant(QStringList{"x", "y"})},
    };
}

void defineAll(TClientDataSet &ds)
{
    // Definitions are added in columns() order, which expectSameContent relies on when it indexes
    // FieldDefs.
    for (const Column &c : columns())
        ds.FieldDefs().Add(QString::fromLatin1(c.name), c.type, c.size);
}

void appendValues(TClientDataSet &ds)
{
    QVariantList values;
    for (const Column &c : columns())
        values << c.value;
    // The value row comes first, then a row of invalid QVariants that is stored as nulls.
    ds.AppendRecord(values);
    QVariantList nulls;
    for (size_t i = 0; i < columns().size(); ++i)
        nulls << QVariant();
    ds.AppendRecord(nulls);
}

void expectSameContent(TClientDataSet &restored)
{
    // Definitions are checked by index and values by name on the first record. Then every field of
    // the second record must be null.
    const std::vector<Column> cols = columns();
    // ASSERT stops the check before indexing if the counts differ.
    ASSERT_EQ(restored.FieldDefs().Count(), int(cols.size()));
    ASSERT_EQ(restored.RecordCount(), 2);
    restored.First();
    for (int i = 0; i < int(cols.size()); ++i) {
        const Column &c = cols[size_t(i)];
        const TFieldDef *def = restored.FieldDefs()[i];
        EXPECT_EQ(def->Name(), QString::fromLatin1(c.name));
        EXPECT_EQ(def->DataType(), c.type) << c.name;
        EXPECT_EQ(def->Size(), c.size) << c.name;
        const TField *field = restored.FieldByName(QString::fromLatin1(c.name));
        EXPECT_FALSE(field->IsNull()) << c.name;
        EXPECT_EQ(field->bufferValue(), c.value) << c.name;
    }
    restored.Next();
    for (const TField *field : restored.Fields())
        EXPECT_TRUE(field->IsNull()) << field->FieldName().toStdString();
}

QByteArray savedPacket()
{
    // Builds the reference table and returns it as a binary packet; each test that needs a sound
    // packet starts from this one.
    TClientDataSet ds;
    defineAll(ds);
    ds.CreateDataSet();
    appendValues(ds);
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    ds.SaveToStream(stream, TDataPacketFormat::dfBinary);
    return stream.data();
}

TEST(ClientDataSetStream, RoundTripKeepsNamesTypesSizesNullsAndEveryValue)
{
    QBuffer stream;
    // The buffer is filled before it is opened for reading, so reading starts at the first byte.
    stream.setData(savedPacket());
    stream.open(QIODevice::ReadOnly);
    TClientDataSet restored;
    restored.LoadFromStream(stream);
    EXPECT_TRUE(restored.Active());
    expectSameContent(restored);
}

TEST(ClientDataSetStream, RestoresFromTheLosslessTextOfALogRow)
{
    // The change log keeps the packet as text made byte by byte, NUL bytes included.
    // Both byte mappings of the platform (raw and ANSI code page) keep every byte.
    const QByteArray packet = savedPacket();
    const QString rawText = kvt::bytesToRawText(packet);
    const QString ansiText = kvt::fromAnsi(packet);
    // Each byte becomes exactly one character in both mappings, and converting back must give
    // bytes that setData accepts.
    EXPECT_EQ(rawText.size(), packet.size());
    EXPECT_EQ(ansiText.size(), packet.size());
    for (const QByteArray &bytes : {kvt::rawTextToBytes(rawText), kvt::toAnsi(ansiText)}) {
        TClientDataSet restored;
        // setData loads the packet directly from bytes, without a stream.
        restored.setData(bytes);
        expectSameContent(restored);
    }
}

TEST(ClientDataSetStream, FileRoundTripAndCompactSize)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("ID", ftInteger);
    ds.FieldDefs().Add("NAME", ftString, 30);
    ds.CreateDataSet();
    for (int i = 0; i < 1000; ++i)
        ds.AppendRecord({i, QStringLiteral("Müller")});
    QTemporaryDir dir;
    const QString file = dir.filePath("table.cds");
    ds.SaveToFile(file);
    // 1000 records: null map 1 byte, id up to 2 bytes, text 1 + 7 bytes
    EXPECT_LT(QFileInfo(file).size(), 12000);
    TClientDataSet restored;
    restored.LoadFromFile(file);
    // Reading the last record shows that all 1000 records were loaded.
    restored.Last();
    EXPECT_EQ(restored.FieldByName("ID")->AsInteger(), 999);
    EXPECT_EQ(restored.FieldByName("NAME")->AsString(), "Müller");
}

TEST(ClientDataSetStream, MalformedPacketsRaiseAReadErrorAndKeepTheTable)
{
    const QByteArray good = savedPacket();
    TClientDataSet ds;
    ds.FieldDefs().Add("X", ftInteger);
    ds.CreateDataSet();
    ds.AppendRecord({1});
    // The bad packets are empty input, a wrong signature, a packet cut in half, a complete packet
    // with one extra byte, and a sound start followed by bytes that cannot form a packet.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("XXXX\x01\x00", 6),
        good.left(good.size() / 2),
        good + QByteArray(1, '\0'),
        good.left(6) + QByteArray("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 10),
    };
    for (const QByteArray &bad : cases) {
        EXPECT_THROW(ds.setData(bad), EReadError);
        // After each failure the earlier one-column table and its value 1 are still in place.
        EXPECT_EQ(ds.FieldByName("X")->AsInteger(), 1);
    }
}

// A packet with one ftVariant column and one record holding the given value bytes: in version 1 the
// QDataStream serialisation of a QVariant (with its length before it), in version 2 a tagged value.
QByteArray packetWithVariant(quint8 version, const QByteArray &value)
{
    QByteArray packet("KVTD", 4);
    // The version byte follows the four-byte signature and decides how the value bytes are laid
    // out.
    packet += char(version);
    packet += QByteArray("\x00\x01\x02V", 4); // flags, one field named "V"
    packet += char(quint8(ftVariant));
    packet += QByteArray("\x00\x00\x00", 3); // size, flags, precision
    packet += QByteArray("\x01\x00", 2);     // one record, not null
    if (version == 1)
        packet += char(value.size()); // varint length (< 128 here)
    return packet + value;
}

TEST(ClientDataSetStream, VariantValuesOfForeignKindsRaiseAReadErrorAndKeepTheTable)
{
    // The packets are sound but for their values.
    for (const QByteArray &sound :
         {packetWithVariant(1, QByteArray("\x00\x00\x00\x02\x00\x00\x00\x00\x07", 9)),
          packetWithVariant(2, QByteArray("\x02\x0e", 2))}) {
        TClientDataSet read;
        read.setData(sound);
        EXPECT_EQ(read.FieldByName("V")->bufferValue(), QVariant(7));
    }
    TClientDataSet ds;
    ds.FieldDefs().Add("X", ftInteger);
    ds.CreateDataSet();
    ds.AppendRecord({1});
    const QByteArray cases[] = {
        // Version 1, QDataStream bytes. A QBitArray of length -1: the platform's decoder crashes on it.
        packetWithVariant(1, QByteArray("\x00\x00\x00\x0d\x00\xff\xff\xff\xff\x00\x00\x00\x00", 13)),
        // A QPolygonF claiming two billion points: the platform's decoder allocates for seconds.
        packetWithVariant(1, QByteArray("\x00\x00\x10\x07\x00\x7f\xff\xff\xff", 9)),
        // A text list claiming four billion entries.
        packetWithVariant(1, QByteArray("\x00\x00\x00\x0b\x00\xff\xff\xff\xfe", 9)),
        // A text longer than the bytes present, and a text of an odd byte count.
        packetWithVariant(1, QByteArray("\x00\x00\x00\x0a\x00\x00\x00\x10\x00\x00\x41", 11)),
        packetWithVariant(1, QByteArray("\x00\x00\x00\x0a\x00\x00\x00\x00\x01\x41", 10)),
        // A user type by name.
        packetWithVariant(1, QByteArray("\x00\x00\x10\x00\x00\x00\x00\x00\x04"
                                        "Foo\x00",
                                        14)),
        // Version 2: an unknown kind, a time past midnight, a date-time in an unknown zone, a text
        // list longer than the packet.
        packetWithVariant(2, QByteArray("\x0d\x00", 2)),
        packetWithVariant(2, QByteArray("\x0b\x80\xf0\xb2\x52", 5)),
        packetWithVariant(2, QByteArray("\x0c\x00\x00\x03\x1aNirgendwo/Ort", 18)),
        packetWithVariant(2, QByteArray("\x09\x7f", 2)),
    };
    for (const QByteArray &bad : cases) {
        EXPECT_THROW(ds.setData(bad), EReadError) << bad.toHex().toStdString();
        // The definition count is checked as well, so a failed load must leave neither the bad
        // packet's field nor a half-built table.
        EXPECT_EQ(ds.FieldDefs().Count(), 1);
        EXPECT_EQ(ds.FieldByName("X")->AsInteger(), 1);
    }
}

TEST(ClientDataSetStream, VariantFieldKeepsEveryKindItCanHold)
{
    // One value for each kind the variant field supports, including an empty string inside a list
    // and a date-time in each time spec.
    const QVariant values[] = {
        true,
        -7,
        4000000000u,
        qint64(-5000000000LL),
        quint64(18000000000000000000ULL),
        -0.1,
        QStringLiteral("Grüße"),
        QByteArray("\0\1\xff", 3),
        QStringList{QStringLiteral("x"), QString()},
        QDate(2024, 2, 29),
        QTime(23, 59, 58, 7),
        QDateTime(QDate(1999, 12, 31), QTime(12, 30), Qt::LocalTime),
        QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1), Qt::UTC),
        QDateTime(QDate(2001, 6, 15), QTime(8, 0), Qt::OffsetFromUTC, -3600),
        QDateTime(QDate(2002, 7, 1), QTime(9, 15), QTimeZone("Europe/Berlin")),
    };
    TClientDataSet ds;
    ds.FieldDefs().Add("V", ftVariant);
    ds.CreateDataSet();
    for (const QVariant &value : values)
        ds.AppendRecord({value});
    TClientDataSet restored;
    restored.setData(ds.Data());
    ASSERT_EQ(restored.RecordCount(), int(std::size(values)));
    for (const QVariant &value : values) {
        const QVariant read = restored.FieldByName("V")->bufferValue();
        // typeId is compared on its own because QVariant equality can match values of different
        // numeric types.
        EXPECT_EQ(read.typeId(), value.typeId()) << value.typeName();
        EXPECT_EQ(read, value) << value.typeName();
        // QDateTime equality compares only the instant, so spec, offset and zone are checked
        // separately.
        if (value.typeId() == QMetaType::QDateTime) {
            EXPECT_EQ(read.toDateTime().timeSpec(), value.toDateTime().timeSpec());
            EXPECT_EQ(read.toDateTime().offsetFromUtc(), value.toDateTime().offsetFromUtc());
            EXPECT_EQ(read.toDateTime().timeZone(), value.toDateTime().timeZone());
        }
        restored.Next();
    }
}

TEST(ClientDataSetStream, TextsBeginningWithAByteOrderMarkKeepIt)
{
    const QChar bom(char16_t(0xFEFF));
    // Texts made of a lone byte order mark, one starting with a mark, one starting with two marks,
    // and one ending with a mark; none may lose a character.
    const QString texts[] = {QString(bom), QString(bom) + QStringLiteral("Grüße"), QString(2, bom) + u'x',
                             QStringLiteral("x") + bom};
    TClientDataSet ds;
    // The same texts go through both a wide-string field and a variant field.
    ds.FieldDefs().Add("S", ftWideString, 20);
    ds.FieldDefs().Add("V", ftVariant);
    ds.CreateDataSet();
    for (const QString &text : texts)
        ds.AppendRecord({text, text});
    TClientDataSet restored;
    restored.setData(ds.Data());
    ASSERT_EQ(restored.RecordCount(), int(std::size(texts)));
    for (const QString &text : texts) {
        EXPECT_EQ(restored.FieldByName("S")->AsString(), text);
        EXPECT_EQ(restored.FieldByName("V")->bufferValue(), QVariant(text));
        restored.Next();
    }
}

TEST(ClientDataSetStream, SavingAVariantOfAnotherKindRaisesAWriteError)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("V", ftVariant);
    ds.CreateDataSet();
    // QPointF is not among the kinds the variant field can store.
    ds.AppendRecord({QVariant::fromValue(QPointF(1, 2))});
    // Reading Data builds the packet, and that raises the error for the unsupported kind.
    EXPECT_THROW(ds.Data(), EWriteError);
}

TEST(ClientDataSetStream, PacketsOfTheFirstFormatVersionStillLoad)
{
    // Written by the first version of the format: eight columns, sixteen records whose variant
    // column holds every kind in turn, and a record of nulls.
    TClientDataSet ds;
    // The fixture file lies in the folder named by KVT_DATA_FIXTURES.
    ds.LoadFromFile(QStringLiteral(KVT_DATA_FIXTURES "/packet-version1.kvtd"));
    ASSERT_EQ(ds.RecordCount(), 17);
    const QVariant variants[] = {
        true,
        -7,
        4000000000u,
        qint64(-5000000000LL),
        quint64(18000000000000000000ULL),
        2.5,
        QStringLiteral("Grüße"),
        QByteArray("\0\1\xff", 3),
        QStringList{QStringLiteral("x"), QStringLiteral("y")},
        QDate(2024, 2, 29),
        QTime(23, 59, 58, 7),
        QDateTime(QDate(1999, 12, 31), QTime(12, 30), Qt::LocalTime),
        QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1), Qt::UTC),
        QDateTime(QDate(2001, 6, 15), QTime(8, 0), Qt::OffsetFromUTC, 3600),
        QDateTime(QDate(2002, 7, 1), QTime(9, 15), QTimeZone("Europe/Berlin")),
        QString(),
    };
    // Row i holds values derived from i. For example, row 2 has "Zeile 2", N_INT 1999, N_LARGE
    // 2<<40, N_BOOL true, BCD 14.3456, D_DATE 45002 and a blob of two bytes with value 2.
    int i = 0;
    for (const QVariant &variant : variants) {
        EXPECT_EQ(ds.FieldByName("S_STRING")->AsString(), QStringLiteral("Zeile %1").arg(i));
        EXPECT_EQ(ds.FieldByName("N_INT")->bufferValue(), QVariant(i * 1000 - 1));
        EXPECT_EQ(ds.FieldByName("N_LARGE")->bufferValue(), QVariant(qint64(i) << 40));
        EXPECT_EQ(ds.FieldByName("N_BOOL")->AsBoolean(), i % 2 == 0);
        EXPECT_DOUBLE_EQ(ds.FieldByName("N_BCD")->AsFloat(), 12.3456 + i);
        EXPECT_EQ(ds.FieldByName("D_DATE")->bufferValue(), QVariant(45000.0 + i));
        EXPECT_EQ(ds.FieldByName("B_BLOB")->bufferValue(), QVariant(QByteArray(i, char(i))));
        const QVariant read = ds.FieldByName("V_VARIANT")->bufferValue();
        EXPECT_EQ(read.typeId(), variant.typeId()) << i;
        EXPECT_EQ(read, variant) << i;
        ds.Next();
        ++i;
    }
    // After 16 calls to Next the cursor is on the 17th record, the row of nulls.
    for (const TField *field : ds.Fields())
        EXPECT_TRUE(field->IsNull()) << field->FieldName().toStdString();
}

TEST(ClientDataSet, OpenWithoutTableRaisesAndCreateDataSetNeedsDefinitions)
{
    TClientDataSet ds;
    try {
        // Opening with neither field definitions nor loaded data must raise this German message.
        ds.Open();
        FAIL() << "no exception";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), "Fehlender Daten-Provider oder Datenpaket");
    }
    // CreateDataSet without field definitions raises as well.
    EXPECT_THROW(ds.CreateDataSet(), EDatabaseError);
}

TEST(ClientDataSet, CopiesARecordLikeTheChangeLog)
{
    // What a log job does: definitions between BeginUpdate/EndUpdate, CreateDataSet, Open,
    // AppendRecord with the source's values.
    TClientDataSet source;
    source.FieldDefs().Add("NR", ftInteger);
    source.FieldDefs().Add("NAME", ftString, 10);
    source.CreateDataSet();
    source.AppendRecord({5, "Käse"});

    TClientDataSet copy;
    // The definitions are copied from the source's fields between BeginUpdate and EndUpdate, as a
    // log job does.
    copy.FieldDefs().BeginUpdate();
    QVariantList values;
    for (TField *f : source.Fields()) {
        copy.FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), false);
        values << f->Value();
    }
    copy.FieldDefs().EndUpdate();
    copy.CreateDataSet();
    // Open follows CreateDataSet as in the log job. It must not fail, and AppendRecord must still
    // store the values.
    copy.Open();
    copy.AppendRecord(values);
    EXPECT_EQ(copy.FieldByName("NAME")->AsString(), "Käse");
    EXPECT_EQ(copy.FieldByName("NR")->AsInteger(), 5);
}

} // namespace
