// kvt dbf through the built executable on real tables in a temporary folder: tables written by the
// library and by Python's dbf module, damaged copies for verify, a table held open by this process
// for pack and reindex, and the export files compared with what the library writes itt.

#include "lib/KVTdatabase.h"
#include "platform/dbf/DbfTable.h"
#include "platform/rtl/StringList.h"
#include "tests/cli/KvtProcess.h"
#include "tests/support/RequiredTool.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>

using kvt::test::KvtOptions;
using kvt::test::KvtResult;
using kvt::test::runKvt;

namespace {

// Password of the enciphered customer table; the encipher test checks that it never shows up in
// the standard output or standard error of any kvt run.
const QString kOwnPassword = QStringLiteral("Tabellen-Geheimnis-9");

// Gives an empty array when the file cannot be opened, so a missing file and an empty file look
// the same to callers; the export test guards its references against that.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate makes shorter content, such as a chopped table, replace the whole file. The ASSERT_TRUE
// only returns from this helper, not from the calling test.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Fills %2 and %3 in one arg call, so a "%3" that appears in standard output is not itself
// replaced by standard error.
std::string describe(const KvtResult &result)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(result.exitCode)
        .arg(result.out, result.err)
        .toStdString();
}

// Each test gets a fresh temporary folder from dir; every table, index, memo and export file of
// the test lives there.
class KvtDbf : public ::testing::Test
{
public:
    QString path(const QString &name) const { return dir.filePath(name); }

    // A table of the library in the folder, not logged, open.
    std::unique_ptr<TKVTApolloTable> open(const QString &name, bool exclusive = false)
    {
        // Callers release the table by destroying the returned pointer, as when a block scope ends
        // or through reset. Tests that run kvt on the same table open it inside braces for this
        // reason.
        auto table = std::make_unique<TKVTApolloTable>();
        table->setLogMode(TLogMode::lmOff);
        table->setDatabaseName(dir.path());
        table->setTableName(name);
        table->setExclusive(exclusive);
        table->Open();
        return table;
    }

    // Fields left out of values stay empty. Dump shows them as empty columns, as in the O'Neill
    // row "O'Neill,,,,".
    static void append(TDataSet &table, const std::vector<std::pair<const char *, QVariant>> &values)
    {
        table.Append();
        for (const auto &[name, value] : values)
            table.FieldByName(QString::fromLatin1(name))->setValue(value);
        table.Post();
    }

    // KUNDEN.DBF, written by the library: NAME C(20), BETRAG N(8,2), AKTIV L, GEBDAT D, NOTIZ M,
    // tag NAME on UPPER(NAME); record 3 is deleted, record 4 holds a date before 1753.
    void createCustomers(const QString &password = QString())
    {
        // A non-empty password goes into the create options, so the table is written enciphered
        // from the start.
        kvt::dbf::CreateOptions options;
        options.password = password;
        kvt::dbf::DbfTable::CreateTable(path(QStringLiteral("KUNDEN.DBF")),
                                        {{"NAME", 'C', 20, 0},
                                         {"BETRAG", 'N', 8, 2},
                                         {"AKTIV", 'L', 1, 0},
                                         {"GEBDAT", 'D', 8, 0},
                                         {"NOTIZ", 'M', 10, 0}},
                                        options);
        // Set before open below, so the library can read the enciphered table it has just created.
        if (!password.isEmpty())
            setTablePassword(password);
        auto table = open(QStringLiteral("KUNDEN.DBF"));
        // The tag is made before any record is appended, so the four records below go into it;
        // verify later counts it as the single index tag.
        table->IndexTag(QString(), QStringLiteral("NAME"), QStringLiteral("UPPER(NAME)"), 0, false);
        // The memo holds CRLF, a comma and quotes, so dump must quote the field and double the
        // inner quotes. BETRAG 1234.5 comes out as 1234.50 because of the two decimals of N(8,2).
        append(*table, {{"NAME", QStringLiteral("Müller")},
                        {"BETRAG", 1234.5},
                        {"AKTIV", true},
                        {"GEBDAT", QDate(1960, 12, 31)},
                        {"NOTIZ", QStringLiteral("Zeile 1\r\nZeile, \"2\"")}});
        append(*table, {{"NAME", QStringLiteral("O'Neill")}});
        // AKTIV is set to false here, while the other records leave it empty: dump prints F for
        // this record and an empty column for the others.
        append(*table,
               {{"NAME", QStringLiteral("Gelöscht")}, {"AKTIV", false}, {"NOTIZ", QStringLiteral("weg")}});
        // Delete acts on the current record, the one just posted, so record 3 is marked deleted.
        // Plain dump skips it, and dump --deleted marks it with "*".
        table->Delete();
        // The 1752 date is the one value check-dates reports. The negative amount checks that the
        // sign survives the N(8,2) formatting.
        append(*table, {{"NAME", QStringLiteral("Alt")}, {"BETRAG", -0.25}, {"GEBDAT", QDate(1752, 12, 31)}});
        table->Close();
        // Once the table is written and closed, the password is set to a different fixed value, so
        // it no longer matches kOwnPassword.
        if (!password.isEmpty())
            setTablePassword(QStringLiteral("XTNqrsKB"));
    }

    // Removed with all its files when the fixture is destroyed.
    QTemporaryDir dir;
};

// ---------------------------------------------------------------------------------------------
// info, dump, check-dates

TEST_F(KvtDbf, InfoShowsStructureMemoFileAndTags)
{
    // The count of 4 includes the deleted record. Field lines read name, type, width and decimals
    // separated by tabs. The memo file is expected beside the table as KUNDEN.FPT.
    createCustomers();
    const KvtResult result =
        runKvt({QStringLiteral("dbf"), QStringLiteral("info"), path(QStringLiteral("KUNDEN.DBF"))});
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    for (const QString &line : {QStringLiteral("Datensätze: 4"), QStringLiteral("Codepage: 1252"),
                                QStringLiteral("Verschlüsselt: nein"),
                                QStringLiteral("Memodatei: %1").arg(path(QStringLiteral("KUNDEN.FPT"))),
                                QStringLiteral("NAME\tUPPER(NAME)\taufsteigend"),
                                QStringLiteral("NAME\tC\t20\t0"), QStringLiteral("BETRAG\tN\t8\t2"),
                                QStringLiteral("GEBDAT\tD\t8\t0"), QStringLiteral("NOTIZ\tM\t10\t0")})
        EXPECT_TRUE(result.out.contains(line)) << line.toStdString() << "\n" << describe(result);
}

TEST_F(KvtDbf, DumpWritesCsvAndSkipsOrMarksDeletedRecords)
{
    createCustomers();
    const QString table = path(QStringLiteral("KUNDEN.DBF"));
    const KvtResult plain = runKvt({QStringLiteral("dbf"), QStringLiteral("dump"), table});
    ASSERT_EQ(plain.exitCode, 0) << describe(plain);
    // Record 3 is missing because it is deleted. Dates are written as year-month-day, and true is
    // written as T.
    EXPECT_EQ(plain.out, QStringLiteral("NAME,BETRAG,AKTIV,GEBDAT,NOTIZ\n"
                                        "Müller,1234.50,T,1960-12-31,\"Zeile 1\r\nZeile, \"\"2\"\"\"\n"
                                        "O'Neill,,,,\n"
                                        "Alt,-0.25,,1752-12-31,\n"));
    // Standard error is no terminal here: no progress bar, no control characters.
    EXPECT_EQ(plain.err, QString());

    // The word "tab" stands for a tab character. --deleted adds a first column _DELETED that holds
    // "*" for deleted records and stays empty otherwise.
    const KvtResult marked =
        runKvt({QStringLiteral("dbf"), QStringLiteral("dump"), QStringLiteral("--deleted"),
                QStringLiteral("--separator"), QStringLiteral("tab"), table});
    ASSERT_EQ(marked.exitCode, 0) << describe(marked);
    const QStringList lines = marked.out.split(u'\n');
    EXPECT_EQ(lines[0], QStringLiteral("_DELETED\tNAME\tBETRAG\tAKTIV\tGEBDAT\tNOTIZ"));
    // The deleted record shows F for its false AKTIV, and empty columns for the amount and date it
    // never got.
    EXPECT_TRUE(marked.out.contains(QStringLiteral("\n*\tGelöscht\t\tF\t\tweg\n"))) << describe(marked);
    EXPECT_TRUE(marked.out.contains(QStringLiteral("\n\tO'Neill\t\t\t\t\n"))) << describe(marked);
}

TEST_F(KvtDbf, DumpReadsATableWrittenByPythonDbf)
{
    // Asks python3 whether it can import dbf, waiting at most 30 seconds. The answer is passed to
    // KVT_REQUIRE_TOOL.
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import dbf")});
    KVT_REQUIRE_TOOL(probe.waitForFinished(30000) && probe.exitCode() == 0, "python3-dbf", "python3-dbf");
    // The script runs in the temporary folder, so the relative name 'fremd.dbf' lands there. The
    // euro sign and umlaut test cp1252 decoding. The second record has no number, no date and an
    // empty memo, and t[1] deletes it because indices start at zero.
    QProcess writer;
    writer.setWorkingDirectory(dir.path());
    writer.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import dbf, datetime\n"
                        "t = dbf.Table('fremd.dbf', 'NAME C(12); ZAHL N(6,1); JA L; TAG D; TEXT M', "
                        "codepage='cp1252', dbf_type='fp')\n"
                        "t.open(dbf.READ_WRITE)\n"
                        "t.append(('Jürgen €', 12.5, True, datetime.date(2024, 12, 24), 'a;b\\nc'))\n"
                        "t.append(('Zwei', None, False, None, ''))\n"
                        "dbf.delete(t[1])\n"
                        "t.close()\n")});
    ASSERT_TRUE(writer.waitForFinished(30000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();

    // The memo holds ";" and a newline, so it is quoted in the ";" separated output. ZAHL keeps
    // one decimal, from N(6,1). None values and the empty memo all dump as empty columns.
    const QString table = path(QStringLiteral("fremd.dbf"));
    const KvtResult dumped =
        runKvt({QStringLiteral("dbf"), QStringLiteral("dump"), QStringLiteral("--deleted"),
                QStringLiteral("--separator"), QStringLiteral(";"), table});
    ASSERT_EQ(dumped.exitCode, 0) << describe(dumped);
    EXPECT_EQ(dumped.out, QStringLiteral("_DELETED;NAME;ZAHL;JA;TAG;TEXT\n"
                                         ";Jürgen €;12.5;T;2024-12-24;\"a;b\nc\"\n"
                                         "*;Zwei;;F;;\n"));
    // verify must accept a table written by a program other than the library.
    const KvtResult verified = runKvt({QStringLiteral("dbf"), QStringLiteral("verify"), table});
    EXPECT_EQ(verified.exitCode, 0) << describe(verified);
}

TEST_F(KvtDbf, CheckDatesPrintsTheLibrarysLinesAndTellsByExitCode)
{
    createCustomers();
    // The library's own check fills expected. It returns false when it finds an incompatible date,
    // and here it finds exactly one line, for record 4. The braces close the table again before
    // kvt runs.
    TStringList expected;
    {
        auto table = open(QStringLiteral("KUNDEN.DBF"));
        ASSERT_FALSE(table->CheckSQLDateTimeCompability(&expected));
    }
    ASSERT_EQ(expected.Count(), 1);
    const KvtResult result =
        runKvt({QStringLiteral("dbf"), QStringLiteral("check-dates"), path(QStringLiteral("KUNDEN.DBF"))});
    // Exit code 9 reports incompatible dates, and the printed line must equal the library's line
    // followed by a newline.
    EXPECT_EQ(result.exitCode, 9) << describe(result);
    EXPECT_EQ(result.out, expected[0] + u'\n');
    EXPECT_TRUE(result.out.startsWith(QStringLiteral("KUNDEN, Recno: 4, Feld: GEBDAT, Wert: ")))
        << describe(result);
}

// ---------------------------------------------------------------------------------------------
// enciphered tables

TEST_F(KvtDbf, EncipheredTableTakesItsPasswordFromFileOrEnvironmentNeverFromArguments)
{
    createCustomers(kOwnPassword);
    const QString table = path(QStringLiteral("KUNDEN.DBF"));
    const QString passwordFile = path(QStringLiteral("passwort.txt"));
    // The file ends in a newline, which must not become part of the password kvt reads.
    writeBytes(passwordFile, kOwnPassword.toUtf8() + "\n");
    KvtOptions withoutPassword;
    // KVT_PASSWORD is removed, so none of these runs can get a password from the variable.
    // withVariable is the same environment with the variable added back.
    withoutPassword.environment.remove(QStringLiteral("KVT_PASSWORD"));
    KvtOptions withVariable = withoutPassword;
    withVariable.environment.insert(QStringLiteral("KVT_PASSWORD"), kOwnPassword);

    const KvtResult fromFile = runKvt({QStringLiteral("dbf"), QStringLiteral("dump"), table,
                                       QStringLiteral("--passphrase-file"), passwordFile},
                                      withoutPassword);
    ASSERT_EQ(fromFile.exitCode, 0) << describe(fromFile);
    EXPECT_TRUE(fromFile.out.contains(QStringLiteral("Müller,1234.50,T"))) << describe(fromFile);
    const KvtResult fromVariable =
        runKvt({QStringLiteral("dbf"), QStringLiteral("dump"), table}, withVariable);
    // The password from the environment must give exactly the same dump as the password from the
    // file.
    EXPECT_EQ(fromVariable.out, fromFile.out);
    const KvtResult info = runKvt({QStringLiteral("dbf"), QStringLiteral("info"), table}, withVariable);
    EXPECT_TRUE(info.out.contains(QStringLiteral("Verschlüsselt: ja"))) << describe(info);

    // The suite's own password does not fit: said at once, before any record.
    const KvtResult refused =
        runKvt({QStringLiteral("dbf"), QStringLiteral("verify"), table}, withoutPassword);
    // With no password given, kvt fails with exit 1 and an error message instead of output.
    EXPECT_EQ(refused.exitCode, 1) << describe(refused);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Tabellenpasswort passt nicht"))) << describe(refused);
    // There is no option that takes the password itt.
    const KvtResult inArguments = runKvt(
        {QStringLiteral("dbf"), QStringLiteral("dump"), table, QStringLiteral("--password=") + kOwnPassword},
        withoutPassword);
    // 64 is the exit code for a rejected command line, the same one the export test below expects
    // for bad options.
    EXPECT_EQ(inArguments.exitCode, 64);
    // Every run is checked, including the refused one and the usage error: neither output stream
    // may echo the password.
    for (const KvtResult *result : {&fromFile, &fromVariable, &info, &refused, &inArguments}) {
        EXPECT_FALSE(result->out.contains(kOwnPassword)) << describe(*result);
        EXPECT_FALSE(result->err.contains(kOwnPassword)) << describe(*result);
    }
}

// ---------------------------------------------------------------------------------------------
// verify

class KvtDbfVerify : public KvtDbf
{
public:
    KvtResult verify()
    {
        return runKvt({QStringLiteral("dbf"), QStringLiteral("verify"), path(QStringLiteral("KUNDEN.DBF"))});
    }
    // Parses the header from the whole current file, so a case can find field offsets after
    // createCustomers has written the table.
    kvt::dbf::DbfHeader header()
    {
        const QByteArray bytes = readBytes(path(QStringLiteral("KUNDEN.DBF")));
        return kvt::dbf::parseHeader(bytes, bytes.size(), QStringLiteral("KUNDEN.DBF"));
    }
    // The memo block record 1 refers to, as stored in its NOTIZ field.
    qint64 memoBlockOfFirstRecord()
    {
        // fields[4] is NOTIZ, the fifth field in create order. Record 1 starts at headerLength, so
        // its NOTIZ bytes lie at headerLength plus the field offset. The field holds the block
        // number as text in its 10 bytes.
        const kvt::dbf::DbfHeader h = header();
        const QByteArray bytes = readBytes(path(QStringLiteral("KUNDEN.DBF")));
        const kvt::dbf::FieldDef &notiz = h.fields[4];
        return bytes.mid(h.headerLength + notiz.offset, notiz.width).trimmed().toLongLong();
    }
};

// One way of damaging the freshly created table. name goes into SCOPED_TRACE, and apply changes
// files through the fixture.
struct Damage
{
    const char *name;
    std::function<void(KvtDbfVerify &)> apply;
    QStringList expected; // lines (or their beginnings) the report must hold
};

TEST_F(KvtDbfVerify, ATableOfTheLibraryHasNoDamage)
{
    // 2 memos, because only records 1 and 3 have NOTIZ set. The deleted record still counts among
    // the 4 records.
    createCustomers();
    const KvtResult result = verify();
    EXPECT_EQ(result.exitCode, 0) << describe(result);
    EXPECT_EQ(result.out,
              QStringLiteral("Geprüft: 4 Datensätze, 2 Memos, 1 Indexmarken. Keine Schäden gefunden.\n"));
}

TEST_F(KvtDbfVerify, ReportsWhatIsDamagedAndWhere)
{
    const Damage cases[] = {
        {"cut short in the middle of record 4",
         [](KvtDbfVerify &t) {
             const QString file = t.path(QStringLiteral("KUNDEN.DBF"));
             QByteArray bytes = readBytes(file);
             // Record 4 is the last one, so cutting 21 bytes leaves records 1 to 3 whole and
             // record 4 incomplete, while the header still says 4.
             bytes.chop(1 + 20); // the end mark and 20 of the last record's bytes
             writeBytes(file, bytes);
         },
         {QStringLiteral(
             "Datei: Die Datei ist zu kurz: der Kopf nennt 4 Datensätze, vollständig vorhanden sind 3. "
             "Datensatz 4 bricht nach")}},
        {"memo length running past the memo file",
         [](KvtDbfVerify &t) {
             const qint64 block = t.memoBlockOfFirstRecord();
             const QString memo = t.path(QStringLiteral("KUNDEN.FPT"));
             QByteArray bytes = readBytes(memo);
             // The memo file header keeps its block size as a big-endian 16-bit value at bytes 6
             // and 7. A block starts at block times block size.
             const quint16 blockSize = quint16((quint8(bytes[6]) << 8) | quint8(bytes[7]));
             const qint64 at = block * blockSize + 4; // type (4 bytes), then the length
             // This is the most significant byte of the big-endian length. Writing 0x7f there
             // makes the length at least 0x7f000000, far past the end of the memo file.
             bytes[at] = char(0x7f);
             writeBytes(memo, bytes);
         },
         {QStringLiteral("Datensatz 1, Feld NOTIZ: ")}},
        {"a number that is none",
         [](KvtDbfVerify &t) {
             const kvt::dbf::DbfHeader h = t.header();
             const QString file = t.path(QStringLiteral("KUNDEN.DBF"));
             QByteArray bytes = readBytes(file);
             // Overwrites all 8 bytes of BETRAG in record 1 with asterisks, which are not a
             // number.
             bytes.replace(h.headerLength + h.fields[1].offset, 8, "********");
             writeBytes(file, bytes);
         },
         {QStringLiteral("Datensatz 1, Feld BETRAG: \"********\" ist kein gültiger Wert des Typs N.")}},
        {"an index older than the table",
         [](KvtDbfVerify &t) {
             const QString index = t.path(QStringLiteral("KUNDEN.KVX"));
             // The index is saved, record 2 is then renamed through the library, and the old index
             // bytes are put back. The index stays whole but belongs to the earlier state of the
             // table.
             const QByteArray old = readBytes(index);
             {
                 auto table = t.open(QStringLiteral("KUNDEN.DBF"));
                 table->Go(2);
                 table->Edit();
                 table->FieldByName(QStringLiteral("NAME"))->setAsString(QStringLiteral("Anders"));
                 table->Post();
             }
             writeBytes(index, old);
         },
         {QStringLiteral("Indexmarke NAME: Nicht aktuell: sie wurde für einen anderen Stand der Tabelle "
                         "geschrieben (4 Datensätze).")}},
        {"an index file whose content was damaged",
         [](KvtDbfVerify &t) {
             const QString index = t.path(QStringLiteral("KUNDEN.KVX"));
             QByteArray bytes = readBytes(index);
             // Flips one bit of a byte six from the end, so only the index checksum can notice the
             // change. %1 in the expected line becomes the index path below.
             bytes[bytes.size() - 6] = char(bytes[bytes.size() - 6] ^ 0x20);
             writeBytes(index, bytes);
         },
         {QStringLiteral("Indexdatei %1: Die Prüfsumme stimmt nicht")}},
    };
    for (const Damage &damage : cases) {
        SCOPED_TRACE(damage.name);
        // Every file is removed and the table rebuilt, so damage from one case cannot carry over
        // into the next.
        for (const QString &file : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(path(file));
        createCustomers();
        damage.apply(*this);
        const KvtResult result = verify();
        // Exit code 7 means verify found damage.
        EXPECT_EQ(result.exitCode, 7) << describe(result);
        for (QString line : damage.expected) {
            line.replace(QStringLiteral("%1"), path(QStringLiteral("KUNDEN.KVX")));
            // An expected text must begin a line of the report, either the first line or one after
            // a newline, so messages may add detail after it.
            EXPECT_TRUE(result.out.contains(u'\n' + line) || result.out.startsWith(line))
                << line.toStdString() << "\n"
                << describe(result);
        }
        // The report always closes with a summary line that ends like this.
        EXPECT_TRUE(result.out.endsWith(QStringLiteral(" Schäden gefunden.\n"))) << describe(result);
    }
}

// ---------------------------------------------------------------------------------------------
// pack and reindex

TEST_F(KvtDbf, PackRemovesDeletedRecordsAndReindexRepairsAStaleIndex)
{
    createCustomers();
    const QString table = path(QStringLiteral("KUNDEN.DBF"));
    const KvtResult packed = runKvt({QStringLiteral("dbf"), QStringLiteral("pack"), table});
    ASSERT_EQ(packed.exitCode, 0) << describe(packed);
    // One record is removed, the deleted record 3, and the other three remain. The table opened
    // for QueryRecCount lives only until the end of this statement.
    EXPECT_EQ(packed.out, QStringLiteral("%1: 1 gelöschte Datensätze entfernt, 3 bleiben.\n").arg(table));
    EXPECT_EQ(open(QStringLiteral("KUNDEN.DBF"))->QueryRecCount(), 3);

    // An index older than the table: verify finds it, reindex writes it anew.
    const QByteArray oldIndex = readBytes(path(QStringLiteral("KUNDEN.KVX")));
    {
        auto t = open(QStringLiteral("KUNDEN.DBF"));
        append(*t, {{"NAME", QStringLiteral("Neu")}});
    }
    writeBytes(path(QStringLiteral("KUNDEN.KVX")), oldIndex);
    EXPECT_EQ(runKvt({QStringLiteral("dbf"), QStringLiteral("verify"), table}).exitCode, 7);
    const KvtResult reindexed = runKvt({QStringLiteral("dbf"), QStringLiteral("reindex"), table});
    ASSERT_EQ(reindexed.exitCode, 0) << describe(reindexed);
    // reindex names the tags it rebuilt, and verify then finds no damage.
    EXPECT_EQ(reindexed.out, QStringLiteral("%1: 1 Indexmarken neu aufgebaut (NAME).\n").arg(table));
    const KvtResult verified = runKvt({QStringLiteral("dbf"), QStringLiteral("verify"), table});
    EXPECT_EQ(verified.exitCode, 0) << describe(verified);
}

TEST_F(KvtDbf, PackAndReindexAreRefusedWhileTheTableIsOpenElsewhere)
{
    createCustomers();
    const QString table = path(QStringLiteral("KUNDEN.DBF"));
    // Kept to show that the refused commands change no byte of the table.
    const QByteArray before = readBytes(table);
    // This process holds the table open, as any program of the suite would; the engine's open lock
    // is what kvt sees from its own process.
    auto holder = open(QStringLiteral("KUNDEN.DBF"));
    for (const char *command : {"pack", "reindex"}) {
        SCOPED_TRACE(command);
        const KvtResult result = runKvt({QStringLiteral("dbf"), QString::fromLatin1(command), table});
        // Exit code 8 means the table is open elsewhere, and the message names the table by its
        // full path.
        EXPECT_EQ(result.exitCode, 8) << describe(result);
        EXPECT_EQ(result.err,
                  QStringLiteral("kvt: Die Tabelle \"%1\" ist in einem anderen Programm geöffnet. "
                                 "Packen und Neuindizieren brauchen sie für sich allein; bitte dort "
                                 "schließen und erneut versuchen.\n")
                      .arg(table));
    }
    // Releases this process's hold. From then on the table file must be byte for byte as before.
    holder.reset();
    EXPECT_EQ(readBytes(table), before);
    // Reading needs no table of its own.
    holder = open(QStringLiteral("KUNDEN.DBF"));
    // verify succeeds even though the table is open in this process again.
    EXPECT_EQ(runKvt({QStringLiteral("dbf"), QStringLiteral("verify"), table}).exitCode, 0);
}

// ---------------------------------------------------------------------------------------------
// export

TEST_F(KvtDbf, ExportsWriteWhatTheLibraryWrites)
{
    createCustomers();
    const QString table = path(QStringLiteral("KUNDEN.DBF"));
    QDir(dir.path()).mkdir(QStringLiteral("ref"));
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    {
        auto t = open(QStringLiteral("KUNDEN.DBF"));
        ASSERT_TRUE(t->SaveAsCSV(path(QStringLiteral("ref/KUNDEN.csv")), u'|', false, QStringLiteral("Ja"),
                                 QStringLiteral("Nein")));
        ASSERT_TRUE(t->SaveAsSPSS(path(QStringLiteral("ref/KUNDEN.sps"))));
        ASSERT_TRUE(t->SaveAsSQL(path(QStringLiteral("ref/plain.sql")), QStringLiteral("KUNDEN"), true));
        ASSERT_TRUE(t->SaveAsMSsql(path(QStringLiteral("ref/ms.sql")), QStringLiteral("kunden"), false));
        ASSERT_TRUE(t->SaveAsMYsql(path(QStringLiteral("ref/my.sql")), QStringLiteral("kunden_2"), true));
    }
    struct Case
    {
        QStringList options;
        QString written;   // relative to the folder
        QString reference; // relative to the folder
    };
    // For csv and spss, -o names a folder and the file takes the table's name. For the SQL
    // formats, -o names the file itself.
    const Case cases[] = {
        {{QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("-o"),
          path(QStringLiteral("out")), QStringLiteral("--separator"), QStringLiteral("|"),
          QStringLiteral("--no-header"), QStringLiteral("--true"), QStringLiteral("Ja"),
          QStringLiteral("--false"), QStringLiteral("Nein")},
         QStringLiteral("out/KUNDEN.csv"),
         QStringLiteral("ref/KUNDEN.csv")},
        {{QStringLiteral("--format"), QStringLiteral("spss"), QStringLiteral("-o"),
          path(QStringLiteral("out"))},
         QStringLiteral("out/KUNDEN.sps"),
         QStringLiteral("ref/KUNDEN.sps")},
        {{QStringLiteral("--format"), QStringLiteral("sql"), QStringLiteral("-o"),
          path(QStringLiteral("out/p.sql"))},
         QStringLiteral("out/p.sql"),
         QStringLiteral("ref/plain.sql")},
        {{QStringLiteral("--format=mssql"), QStringLiteral("-o"), path(QStringLiteral("out/m.sql")),
          QStringLiteral("--alias"), QStringLiteral("kunden"), QStringLiteral("--no-create")},
         QStringLiteral("out/m.sql"),
         QStringLiteral("ref/ms.sql")},
        {{QStringLiteral("--format"), QStringLiteral("mysql"), QStringLiteral("-o"),
          path(QStringLiteral("out/y.sql")), QStringLiteral("--alias"), QStringLiteral("kunden_2")},
         QStringLiteral("out/y.sql"),
         QStringLiteral("ref/my.sql")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        const KvtResult result =
            runKvt(QStringList{QStringLiteral("dbf"), QStringLiteral("export"), table} + c.options);
        ASSERT_EQ(result.exitCode, 0) << describe(result);
        // kvt prints the path of the written file as its first line of output.
        EXPECT_TRUE(result.out.startsWith(path(c.written) + u'\n')) << describe(result);
        const QByteArray reference = readBytes(path(c.reference));
        // Stops the test if the reference is missing, since readBytes would return empty for a
        // missing file on both sides.
        ASSERT_FALSE(reference.isEmpty());
        EXPECT_EQ(readBytes(path(c.written)), reference);
    }
    // The SPSS data file lies beside its command file.
    EXPECT_EQ(readBytes(path(QStringLiteral("out/KUNDEN.txt"))),
              readBytes(path(QStringLiteral("ref/KUNDEN.txt"))));
}

TEST_F(KvtDbf, ExportRefusesNamesThatWouldChangeTheScriptAndOptionsOfOtherFormats)
{
    // The hyphen in "a-b" makes the default table name unusable in SQL, which the mysql case
    // relies on.
    kvt::dbf::DbfTable::CreateTable(path(QStringLiteral("a-b.dbf")), {{"NAME", 'C', 5, 0}});
    const QString table = path(QStringLiteral("a-b.dbf"));
    const QString target = path(QStringLiteral("x.sql"));
    struct Case
    {
        QStringList options;
        QString message;
    };
    // Covers a bad default name, an alias holding a quote and a semicolon, an option meant for
    // another format, and an unknown format.
    const Case cases[] = {
        {{QStringLiteral("--format"), QStringLiteral("mysql")},
         QStringLiteral("\"a-b\" taugt nicht als Tabellenname")},
        {{QStringLiteral("--format"), QStringLiteral("sql"), QStringLiteral("--alias"),
          QStringLiteral("x\"; DROP")},
         QStringLiteral("taugt nicht als Tabellenname")},
        {{QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("--alias"), QStringLiteral("x")},
         QStringLiteral("\"--alias\" gilt nur für die SQL-Formate.")},
        {{QStringLiteral("--format"), QStringLiteral("sql"), QStringLiteral("--separator"),
          QStringLiteral(",")},
         QStringLiteral("\"--separator\" gilt nur für --format csv.")},
        {{QStringLiteral("--format"), QStringLiteral("xls")}, QStringLiteral("Unbekanntes Format \"xls\"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const KvtResult result = runKvt(QStringList{QStringLiteral("dbf"), QStringLiteral("export"), table,
                                                    QStringLiteral("-o"), target} +
                                        c.options);
        // Every refusal is a usage error with exit code 64.
        EXPECT_EQ(result.exitCode, 64) << describe(result);
        EXPECT_TRUE(result.err.contains(c.message)) << describe(result);
        // A refused export must not create the target file, not even a partial one.
        EXPECT_FALSE(QFile::exists(target));
    }
}

} // namespace
