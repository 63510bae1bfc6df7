// Writes the seed corpora of the fuzz targets that start from our own formats: settings texts and
// files (plain and enciphered), program files with a trailer, data packets, DBF tables with memo
// and index, index files, expressions, and byte streams for the structured targets. Run by
// fuzz/make-seeds, which adds the PE and ELF files made with the toolchains.
//   fuzz_make_seeds REPOSITORY

#include "lib/kvtIni.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/FieldDefs.h"
#include "platform/dbf/fuzz/FuzzTables.h"
#include "platform/rtl/AnsiText.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstdio>
#include <limits>

namespace {

// Repository root taken from the single command-line argument; main sets it before any seed
// function runs, and every corpus folder and fixture path is built below it.
QString gRoot;

// A byte string literal with its zero bytes.
template <qsizetype N> QByteArray raw(const char (&text)[N])
{
    // N counts the zero byte the compiler appends, so N - 1 keeps every byte of the literal,
    // embedded zero bytes included, where a plain char pointer would stop at the first zero;
    // raw("a\0b") gives 3 bytes.
    return QByteArray(text, N - 1);
}

// Creates the corpus folder with all missing parents, then writes the whole file, replacing any
// old one; a failed open or a short write prints the path and ends the process with status 1, so a
// run stops at the first file it cannot write.
void put(const QString &corpus, const QString &name, const QByteArray &bytes)
{
    const QString folder = gRoot + QLatin1Char('/') + corpus;
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "kann %s nicht schreiben\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// CR LF lines with the cases a settings parser meets: a section given twice, a section name with
// non-ASCII letters, a comment line, blanks around "=", an empty value, a line without "=" and a
// line with an empty key.
const QString kSettings = QStringLiteral(
    "[CONNECTION]\r\nPROVIDERNAME=SQL Server\r\nUSERNAME=sa\r\nSERVER=db01\\SQLEXPRESS\r\nDATABASE=Klinik\r\n"
    "PORT=1433\r\n\r\n[KVTINI]\r\nFILE=C:\\TERAVO\\tvx.ini\r\n\r\n[Größen]\r\n; Kommentar\r\nBreite = "
    "0x1F\r\n"
    "Höhe=$20\r\nleer=\r\nohne Gleichheitszeichen\r\n=nur Wert\r\n[CONNECTION]\r\nSERVER=zweiter\r\n");

// FF FE is the UTF-16 little-endian byte-order mark, followed by the text in that encoding.
QByteArray utf16File(const QString &text)
{
    return QByteArray("\xFF\xFE", 2) + kvt::toUtf16LE(text);
}

void settingsSeeds()
{
    // The text is parsed once and enciphered twice, once with no pass phrase argument and once
    // with "abc"; each enciphered seed below is paired with the leading byte that selects the
    // matching phrase.
    const auto ini = TKVTini::CreateFromTEXT(kSettings, QString());
    const QString cipher = ini->SaveText(true, QString());
    const QString cipherOwn = ini->SaveText(true, QStringLiteral("abc"));
    // fuzz_settings_text: byte 0 odd = default pass phrase; 0x06 = the 3-byte pass phrase "abc".
    put(QStringLiteral("fuzz/corpus/fuzz_settings_text"), QStringLiteral("plain-ansi"),
        "\x01" + kvt::toAnsi(kSettings));
    // EF BB BF is the UTF-8 byte-order mark, placed after the leading byte.
    put(QStringLiteral("fuzz/corpus/fuzz_settings_text"), QStringLiteral("plain-utf8"),
        "\x01\xEF\xBB\xBF" + kSettings.toUtf8());
    put(QStringLiteral("fuzz/corpus/fuzz_settings_text"), QStringLiteral("cipher-default"),
        "\x01" + utf16File(cipher));
    // The literal is split after "\x06" because a, b and c are hex digits: "\x06abc" would be read
    // as one hex escape, not as 0x06 followed by the phrase.
    put(QStringLiteral("fuzz/corpus/fuzz_settings_text"), QStringLiteral("cipher-abc"),
        "\x06"
        "abc" +
            utf16File(cipherOwn));
    // Only the leading byte, so the settings text itself is empty.
    put(QStringLiteral("fuzz/corpus/fuzz_settings_text"), QStringLiteral("empty"), "\x01");
    // fuzz_settings_file: the same as files.
    put(QStringLiteral("fuzz/corpus/fuzz_settings_file"), QStringLiteral("plain-ansi"),
        "\x01" + kvt::toAnsi(kSettings));
    put(QStringLiteral("fuzz/corpus/fuzz_settings_file"), QStringLiteral("plain-utf16"),
        "\x01" + utf16File(kSettings));
    put(QStringLiteral("fuzz/corpus/fuzz_settings_file"), QStringLiteral("cipher-default"),
        "\x01" + utf16File(cipher));
    put(QStringLiteral("fuzz/corpus/fuzz_settings_file"), QStringLiteral("cipher-abc"),
        "\x06"
        "abc" +
            utf16File(cipherOwn));
    // The same enciphered text as cipher-default but without the FF FE mark in front.
    put(QStringLiteral("fuzz/corpus/fuzz_settings_file"), QStringLiteral("cipher-no-bom"),
        "\x01" + kvt::toUtf16LE(cipher));
}

// The length field counts the text plus its own 4 bytes, little-endian, and stands last: a 60-byte
// text gives 64, stored as 40 00 00 00.
QByteArray withTrailer(const QByteArray &program, const QByteArray &text)
{
    QByteArray length(4, '\0');
    qToLittleEndian<quint32>(quint32(text.size() + 4), length.data());
    return program + text + length;
}

// Every seed starts with the 16-bit length of newText and ends with newText; between them stands
// the program image with or without stored trailers.
void trailerSeeds()
{
    // The literal is split after "\x7F" because E and F are hex digits and would otherwise join
    // the escape; the image is 7 header bytes plus 120 bytes 0x90, 127 in all.
    const QByteArray program = QByteArray("\x7F"
                                          "ELF\x02\x01\x01",
                                          7) +
                               QByteArray(120, '\x90');
    const QByteArray stored =
        kvt::toAnsi(QStringLiteral("[CONNECTION]\r\nPROVIDERNAME=SQL Server\r\nUSERNAME=sa\r\nSERVER=db01\r\n"
                                   "DATABASE=Klinik\r\nPORT=1433\r\n\r\n"));
    const QByteArray newText = kvt::toAnsi(QStringLiteral("[CONNECTION]\r\nSERVER=neu\r\n\r\n"));
    // newText is short enough for the 16-bit length field.
    QByteArray lengthOfNew(2, '\0');
    qToLittleEndian<quint16>(quint16(newText.size()), lengthOfNew.data());
    const QString corpus = QStringLiteral("fuzz/corpus/fuzz_executable_trailer");
    // Four zero bytes stand where the other seeds carry a trailer length.
    put(corpus, QStringLiteral("fresh"), lengthOfNew + program + QByteArray(4, '\0') + newText);
    put(corpus, QStringLiteral("stored"),
        lengthOfNew + withTrailer(program + QByteArray(4, '\0'), stored) + newText);
    // Two trailers nested, the outer one holding the text with a UTF-8 byte-order mark.
    put(corpus, QStringLiteral("stored-twice"),
        lengthOfNew + withTrailer(withTrailer(program, stored), "\xEF\xBB\xBF" + stored) + newText);
    // FF FF 00 00 reads as 65535 little-endian, far more than the 127 program bytes before it.
    put(corpus, QStringLiteral("too-long"),
        lengthOfNew + program + QByteArray("\xFF\xFF\x00\x00", 4) + newText);
}

// One field of each listed type and three records: extreme values, nulls, and a mix with an empty
// string and a UTC date-time in the variant field.
void packetSeeds()
{
    TClientDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("ID"), TFieldType::ftInteger);
    ds.FieldDefs().Add(QStringLiteral("NAME"), TFieldType::ftString, 30);
    ds.FieldDefs().Add(QStringLiteral("BETRAG"), TFieldType::ftBCD, 4);
    ds.FieldDefs().Add(QStringLiteral("DATUM"), TFieldType::ftDateTime);
    ds.FieldDefs().Add(QStringLiteral("AKTIV"), TFieldType::ftBoolean);
    ds.FieldDefs().Add(QStringLiteral("NOTIZ"), TFieldType::ftMemo);
    ds.FieldDefs().Add(QStringLiteral("BLOB"), TFieldType::ftBlob);
    ds.FieldDefs().Add(QStringLiteral("GROSS"), TFieldType::ftLargeint);
    ds.FieldDefs().Add(QStringLiteral("V"), TFieldType::ftVariant);
    ds.CreateDataSet();
    QString lone = QStringLiteral("a");
    // 0xD800 is a high surrogate with no low surrogate after it, so the memo text is not
    // well-formed UTF-16.
    lone += QChar(char16_t(0xD800));
    ds.AppendRecord({1, QStringLiteral("Grüße"), QStringLiteral("12.3456"), 45000.5, true, lone,
                     QByteArray("\0\1\2", 3), std::numeric_limits<qint64>::min(), QStringList{"x", "y"}});
    // Every field null except the variant, which holds a leap day.
    ds.AppendRecord({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                     QVariant(), QDate(2024, 2, 29)});
    ds.AppendRecord({3, QString(), QStringLiteral("-0.0001"), -1.0, false, QStringLiteral("x"), QByteArray(),
                     qint64(1), QVariant(QDateTime(QDate(2001, 1, 1), QTime(1, 2, 3), Qt::UTC))});
    put(QStringLiteral("fuzz/corpus/fuzz_data_packet"), QStringLiteral("mixed"), ds.Data());
    // A one-field data set with no records gives the packet of an empty table.
    TClientDataSet empty;
    empty.FieldDefs().Add(QStringLiteral("X"), TFieldType::ftInteger);
    empty.CreateDataSet();
    put(QStringLiteral("fuzz/corpus/fuzz_data_packet"), QStringLiteral("empty"), empty.Data());
    // The fixture is optional: when it cannot be opened the seed is skipped, whereas put ends the
    // run on failure.
    QFile version1(gRoot + QStringLiteral("/tests/platform/data/fixtures/packet-version1.kvtd"));
    if (version1.open(QIODevice::ReadOnly))
        put(QStringLiteral("fuzz/corpus/fuzz_data_packet"), QStringLiteral("version1"), version1.readAll());
}

// Layout: table size and memo size as little-endian 16-bit values, then table, memo and index
// bytes, then the flags byte; the index size follows from what is left. The casts keep the low 16
// bits, so a 1000-byte table and 512-byte memo give E8 03 00 02.
QByteArray readerInput(const QByteArray &table, const QByteArray &memo, const QByteArray &index, quint8 flags)
{
    QByteArray input(4, '\0');
    qToLittleEndian<quint16>(quint16(table.size()), input.data());
    qToLittleEndian<quint16>(quint16(memo.size()), input.data() + 2);
    return input + table + memo + index + char(flags);
}

// A missing fixture yields an empty array, so the seed is still written with that part empty.
QByteArray fixture(const QString &name)
{
    QFile file(gRoot + QStringLiteral("/tests/platform/dbf/fixtures/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void dbfSeeds()
{
    using namespace kvt::dbf;
    MemoryFileSystem files;
    // The sample table, memo and index are created in memory and read back as bytes; no disk files
    // are involved.
    fuzz::createSampleTable(files);
    const QByteArray table = files.content(fuzz::kTable);
    const QByteArray memo = files.content(fuzz::kMemo);
    const QByteArray index = files.content(fuzz::kIndex);
    const QString reader = QStringLiteral("platform/dbf/fuzz/corpus/fuzz_dbf_reader");
    // These three seeds differ only in the final flags byte: 0, 1 and 2.
    put(reader, QStringLiteral("sample-read"), readerInput(table, memo, index, 0));
    put(reader, QStringLiteral("sample-write"), readerInput(table, memo, index, 1));
    put(reader, QStringLiteral("sample-index-current"), readerInput(table, memo, index, 2));
    // With no index the flags byte follows the memo directly.
    put(reader, QStringLiteral("fox-read"), readerInput(fixture("FOX.DBF"), fixture("FOX.FPT"), {}, 0));
    put(reader, QStringLiteral("fox-write"), readerInput(fixture("FOX.DBF"), fixture("FOX.FPT"), {}, 1));
    put(reader, QStringLiteral("dbase3-memo"),
        readerInput(fixture("d3memo.dbf"), fixture("d3memo.dbt"), {}, 1));
    put(reader, QStringLiteral("shapelib"), readerInput(fixture("shapelib.dbf"), {}, {}, 1));

    const QString indexCorpus = QStringLiteral("platform/dbf/fuzz/corpus/fuzz_dbf_index");
    // One seed per flags value 0 to 7; here the flags byte comes before the index bytes, not after
    // them.
    for (quint8 flags = 0; flags < 8; ++flags)
        put(indexCorpus, QStringLiteral("sample-%1").arg(flags), char(flags) + index);

    const QString expressions = QStringLiteral("platform/dbf/fuzz/corpus/fuzz_dbf_expression");
    const char *texts[] = {
        "UPPER(CITY)+STR(COUNT,5)",
        "NAME = 'Mü' .AND. !DELETED()",
        "IIF(ACTIVE, DTOC(BORN), SUBSTR(NOTES, 3, 4))",
        "AMOUNT * 2 - COUNT / 3 ^ 2 % 7",
        "BORN + 30 > {^2000-01-01} .OR. BORN - {31.12.1999} < 0",
        "LEFT(TRIM(NAME), 3) + PADL(CITY, 14) $ [Köln]",
        "VAL(STR(RATE, 12, 4)) # CODE .AND. RECNO() <> 3",
        "t->NAME == \"X\"",
        "CTOD('29.02.2024') - DATE()",
        "LTRIM(RTRIM(LOWER(NOTES)))",
    };
    // Seeds are numbered from 1 because n is incremented before use.
    int n = 0;
    for (const char *text : texts)
        put(expressions, QStringLiteral("expression-%1").arg(++n), QByteArray(text));

    const QString writer = QStringLiteral("platform/dbf/fuzz/corpus/fuzz_dbf_writer");
    QByteArray stream;
    // 37 is odd, so (i * 37 + 11) mod 256 takes all 256 byte values before any repeats: i = 0, 1,
    // 2 give 11, 48, 85.
    for (int i = 0; i < 400; ++i)
        stream.append(char((i * 37 + 11) & 0xFF));
    put(writer, QStringLiteral("stream-1"), stream);
    put(writer, QStringLiteral("stream-2"), QByteArray(64, '\x01') + stream);
    // raw keeps the leading zero byte, which a plain literal would end at.
    put(writer, QStringLiteral("stream-3"), raw("\x00\x05\x43\x14\x00\x4E\x0A\x02\x4D") + stream);
}

// Tables of the fields the exports write straight from the records, and foreign ones.
void exportSeeds()
{
    using namespace kvt::dbf;
    // One field of each type the export writes from the records: character, numeric with and
    // without decimals, an 18-digit number, date, logical and memo.
    MemoryFileSystem files;
    DbfTable::CreateTable(fuzz::kTable,
                          {{QStringLiteral("NAME"), 'C', 12, 0},
                           {QStringLiteral("BETRAG"), 'N', 12, 3},
                           {QStringLiteral("ANZAHL"), 'N', 5, 0},
                           {QStringLiteral("GROSS"), 'N', 18, 0},
                           {QStringLiteral("GEBDAT"), 'D', 8, 0},
                           {QStringLiteral("AKTIV"), 'L', 1, 0},
                           {QStringLiteral("NOTIZ"), 'M', 10, 0}},
                          {}, files);
    {
        // The inner block ends the table's lifetime, so everything it wrote is in place before the
        // contents are read below.
        DbfTable t(fuzz::kFolder, QStringLiteral("t.dbf"), files);
        t.Open();
        const char *names[] = {"Müller", "O'Neill", "null", "a;b\\c", "", "E-Mail"};
        // Field numbers in SetValue are 1-based in definition order. The fifth record (i = 4,
        // empty name) sets only name and memo. For i = 5 the values are 4172.835, 15,
        // 617283945060, 2050-06-28 and false.
        for (int i = 0; i < 6; ++i) {
            t.AppendBlank();
            t.SetValue(1, QString::fromUtf8(names[i]));
            if (i != 4) {
                t.SetValue(2, i * 1234.567 - 2000);
                t.SetValue(3, i * 7 - 20);
                t.SetValue(4, qlonglong(i) * 123456789012LL);
                t.SetValue(5, QDate(1900 + i * 30, 1 + i, 28));
                t.SetValue(6, i % 2 == 0);
            }
            // Records 0 and 3 get a two-line memo with a quote and a backslash; the others get an
            // empty memo.
            t.SetValue(7, i % 3 == 0 ? QStringLiteral("Zeile 1\r\nZeile 2 'x' \\") : QString());
        }
        t.Close();
    }
    const QString corpus = QStringLiteral("fuzz/corpus/fuzz_table_export");
    const QByteArray table = files.content(fuzz::kTable);
    const QByteArray memo = files.content(fuzz::kMemo);
    // Seed names carry the flags as two lower-case hex digits, e.g. 0x1A gives "plain-1a".
    for (quint8 flags : {0x00, 0x01, 0x04, 0x05, 0x07, 0x1A, 0x2E, 0x3B})
        put(corpus, QStringLiteral("plain-%1").arg(flags, 2, 16, QLatin1Char('0')),
            readerInput(table, memo, {}, flags));
    put(corpus, QStringLiteral("fox"), readerInput(fixture("FOX.DBF"), fixture("FOX.FPT"), {}, 0x07));
    put(corpus, QStringLiteral("dbase3-memo"),
        readerInput(fixture("d3memo.dbf"), fixture("d3memo.dbt"), {}, 0x01));
    put(corpus, QStringLiteral("shapelib"), readerInput(fixture("shapelib.dbf"), {}, {}, 0x04));
}

void connectionSeeds()
{
    // All seeds here are raw byte strings, so embedded zero bytes stay in.
    const QString corpus = QStringLiteral("fuzz/corpus/fuzz_connection_strings");
    // Texts come from the front of the input, numbers from its end (FuzzedDataProvider).
    put(corpus, QStringLiteral("plain"),
        raw("sa"
            "geheim"
            "db01"
            "Klinik"
            "\x06\x04\x06\x02\x01\x00"));
    put(corpus, QStringLiteral("braces"),
        raw("}};{"
            "}"
            "\xBD;"
            "a.dsn"
            "="
            "\x01\x05\x03\x04\x00\x01"));
    put(corpus, QStringLiteral("lookalikes"),
        raw("\xFD\xFB\xBB"
            "\xFF\x7D\x01"
            ";;"
            "\x02\x02\x03\x01\x00"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Exit status 2 for a wrong call, 1 from put for a file that cannot be written, 0 when all
    // corpora are written.
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: fuzz_make_seeds REPOSITORY\n");
        return 2;
    }
    gRoot = QString::fromLocal8Bit(argv[1]);
    // The seed functions share only gRoot, which must be set first; their order decides which
    // corpus a failed write leaves unfinished.
    settingsSeeds();
    trailerSeeds();
    packetSeeds();
    dbfSeeds();
    exportSeeds();
    connectionSeeds();
    return 0;
}
