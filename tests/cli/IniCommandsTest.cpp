// kvt ini: settings files written by the library, read and changed through the built executable,
// and read back by the library.

#include "lib/kvtIni.h"
#include "tests/cli/KvtProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RequiredTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using kvt::test::KvtOptions;
using kvt::test::KvtResult;
using kvt::test::runKvt;

namespace {

// Section used by the sample settings and by most get and set calls.
const QString kConnection = QStringLiteral("CONNECTION");
// Contains a space, so passphrase files must keep inner spaces and drop only the line end.
const QString kPassphrase = QStringLiteral("Kuckuck 7");

// The bytes of a regular file; a FIFO is not opened, which would wait for a writer.
QByteArray bytesOf(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return QByteArray("<no regular file>");
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Collects the store's lines as GetStrings gives them, for comparison with sampleLines().
QStringList linesOf(const TKVTini &store)
{
    QStringList lines;
    store.GetStrings(lines);
    return lines;
}

// The lines the library gives for the store built by writeSample: each section followed by an
// empty line, with the port written as text. The list is static so the returned reference stays
// valid for every caller.
const QStringList &sampleLines()
{
    static const QStringList lines{
        QStringLiteral("[CONNECTION]"),
        QStringLiteral("PROVIDERNAME=MySQL"),
        QStringLiteral("SERVER=db01"),
        QStringLiteral("PASSWORD=geheim"),
        QStringLiteral("PORT=3306"),
        QString(),
        QStringLiteral("[Ärzte]"),
        QStringLiteral("Name=Dr. Müller"),
        QString(),
    };
    return lines;
}

class KvtIni : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }

    // The sample settings, saved by the library in the given form.
    QString writeSample(const QString &name, TSaveType type, const QString &passphrase = QString()) const
    {
        // Starts from empty text and writes each key through the library. The file therefore has
        // whatever layout the library's Save produces for the given form.
        const auto store = TKVTini::CreateFromTEXT(QString(), QString());
        store->WriteString(kConnection, QStringLiteral("PROVIDERNAME"), QStringLiteral("MySQL"));
        store->WriteString(kConnection, QStringLiteral("SERVER"), QStringLiteral("db01"));
        store->WriteString(kConnection, QStringLiteral("PASSWORD"), QStringLiteral("geheim"));
        store->WriteInteger(kConnection, QStringLiteral("PORT"), 3306);
        store->WriteString(QStringLiteral("Ärzte"), QStringLiteral("Name"), QStringLiteral("Dr. Müller"));
        store->Save(type, passphrase, path(name));
        return path(name);
    }

    // Writes raw bytes without the library, for files it would never produce: empty, hand-written
    // or broken ones.
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path(name);
    }

    // Reads the file with the library directly, so the check does not depend on kvt reading its
    // own output.
    static std::unique_ptr<TKVTini> readBack(const QString &file, const QString &passphrase = QString())
    {
        return TKVTini::CreateFromFile(file, passphrase);
    }

    QTemporaryDir dir;
};

// Builds the expected show output: the form line, the masking note when masked, then each sample
// line ending in LF. When masked, "PASSWORD=geheim" becomes "PASSWORD=********".
QString sampleShown(const QString &formLine, bool masked)
{
    QString text = formLine + u'\n';
    if (masked)
        text += QStringLiteral("; Passwörter verdeckt, --show-password zeigt sie\n");
    for (QString line : sampleLines()) {
        if (masked && line.startsWith(QStringLiteral("PASSWORD=")))
            line = QStringLiteral("PASSWORD=********");
        text += line + u'\n';
    }
    return text;
}

} // namespace

TEST_F(KvtIni, ShowPrintsPlainAndEncipheredFilesWithPasswordsMasked)
{
    const QString plain = writeSample(QStringLiteral("plain.ini"), TSaveType::stPlainText);
    const QString enciphered = writeSample(QStringLiteral("TVX.CON"), TSaveType::stEncryptedText);
    struct Case
    {
        QString file;
        bool reveal;
        QString expected;
    };
    // A plain file is masked just like an encrypted one. An empty file gets a single comment line
    // and no masking note.
    const Case cases[] = {
        {plain, false, sampleShown(QStringLiteral("; unverschlüsselte Einstellungsdatei"), true)},
        {enciphered, false, sampleShown(QStringLiteral("; verschlüsselte Einstellungsdatei"), true)},
        {enciphered, true, sampleShown(QStringLiteral("; verschlüsselte Einstellungsdatei"), false)},
        {writeFile(QStringLiteral("empty.ini"), QByteArray()), false,
         QStringLiteral("; leere Einstellungsdatei\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QStringList call{QStringLiteral("ini"), QStringLiteral("show"), c.file};
        if (c.reveal)
            call.append(QStringLiteral("--show-password"));
        const KvtResult result = runKvt(call);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(result.out, c.expected);
        EXPECT_EQ(result.err, QString());
    }
}

TEST_F(KvtIni, PassphraseComesFromAFileOrTheLibrarySettingNeverFromTheArguments)
{
    // This file is encrypted with kPassphrase, so reading it without that passphrase must fail.
    const QString file = writeSample(QStringLiteral("TVX.CON"), TSaveType::stEncryptedText, kPassphrase);
    const QString right = writeFile(QStringLiteral("right.txt"), kPassphrase.toUtf8() + "\n");
    const QString wrong = writeFile(QStringLiteral("wrong.txt"), "MVQ847!?#+*~\r\n");
    // The passphrase is on the second line, but only the first line counts, and that line is
    // empty.
    const QString empty = writeFile(QStringLiteral("empty.txt"), "\nKuckuck 7\n");
    KvtOptions withSetting;
    withSetting.environment.insert(QStringLiteral("KVT_INI_DEFAULT_PASSPHRASE"), kPassphrase);
    const QString show = QStringLiteral("ini show %1 --show-password").arg(file);
    struct Case
    {
        QString extra;
        KvtOptions options;
        int exitCode;
        QString expected; // in standard output, or in standard error when it fails
    };
    // The passphrase file takes precedence over the environment setting: a wrong file with the
    // right setting still fails. A folder given as the passphrase file is refused.
    const Case cases[] = {
        {QString(), KvtOptions(), 1, QStringLiteral("falsche Passphrase oder beschädigte Datei")},
        {QStringLiteral("--passphrase-file ") + right, KvtOptions(), 0, QStringLiteral("PASSWORD=geheim")},
        {QStringLiteral("--passphrase-file=") + right, KvtOptions(), 0, QStringLiteral("PASSWORD=geheim")},
        {QString(), withSetting, 0, QStringLiteral("PASSWORD=geheim")},
        {QStringLiteral("--passphrase-file ") + wrong, withSetting, 1, QStringLiteral("falsche Passphrase")},
        {QStringLiteral("--passphrase-file ") + empty, KvtOptions(), 1,
         QStringLiteral("Die erste Zeile der Passphrase-Datei \"%1\" ist leer.").arg(empty)},
        {QStringLiteral("--passphrase-file ") + path(QStringLiteral("none.txt")), KvtOptions(), 1,
         QStringLiteral("Die Passphrase-Datei \"%1\" gibt es nicht.").arg(path(QStringLiteral("none.txt")))},
        {QStringLiteral("--passphrase-file ") + dir.path(), KvtOptions(), 1,
         QStringLiteral("ist ein Ordner")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extra.toStdString());
        const KvtResult result = runKvt((show + u' ' + c.extra).split(u' ', Qt::SkipEmptyParts), c.options);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // On success the expected text is looked for on standard output, on failure on standard
        // error.
        EXPECT_TRUE((c.exitCode == 0 ? result.out : result.err).contains(c.expected))
            << result.out.toStdString() << result.err.toStdString();
        // Neither stream may contain the passphrase, whether it was right or wrong.
        EXPECT_FALSE(result.err.contains(kPassphrase));
        EXPECT_FALSE(result.out.contains(kPassphrase));
    }

    // A pipe instead of a file keeps the pass phrase off the disk as well.
    KvtOptions piped;
    piped.environment.insert(QStringLiteral("PASSPHRASE"), kPassphrase);
    // Bash's process substitution passes a pipe path as the passphrase file. printf %s writes no
    // newline, so a file without a line end must also be accepted.
    const KvtResult result = kvt::test::runKvtInBash(
        QStringLiteral(
            "\"$KVT\" ini get '%1' CONNECTION PASSWORD --passphrase-file <(printf %s \"$PASSPHRASE\")")
            .arg(file),
        piped);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("geheim\n"));
}

TEST_F(KvtIni, GetPrintsOneValueOrExitsWith6)
{
    const QString file = writeSample(QStringLiteral("TVX.CON"), TSaveType::stEncryptedText);
    struct Case
    {
        QString section;
        QString key;
        int exitCode;
        QString out;
    };
    // Section and key are matched without regard to case, including the non-ASCII initial of the
    // second section. A missing key or a missing section exits with 6 and prints nothing.
    const Case cases[] = {
        {kConnection, QStringLiteral("SERVER"), 0, QStringLiteral("db01\n")},
        {QStringLiteral("connection"), QStringLiteral("Port"), 0, QStringLiteral("3306\n")},
        {QStringLiteral("ärzte"), QStringLiteral("NAME"), 0, QStringLiteral("Dr. Müller\n")},
        {kConnection, QStringLiteral("PASSWORD"), 0, QStringLiteral("geheim\n")},
        {kConnection, QStringLiteral("DATABASE"), 6, QString()},
        {QStringLiteral("KVTINI"), QStringLiteral("SERVER"), 6, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.section + u' ' + c.key).toStdString());
        const KvtResult result =
            runKvt({QStringLiteral("ini"), QStringLiteral("get"), file, c.section, c.key});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        // The error message repeats the section and key as the user typed them, not as the file
        // spells them.
        const QString expectedErr =
            c.exitCode == 0
                ? QString()
                : QStringLiteral("kvt: In \"%1\" gibt es den Schlüssel \"%2\" im Abschnitt \"%3\" nicht.\n")
                      .arg(file, c.key, c.section);
        EXPECT_EQ(result.err, expectedErr);
    }
}

TEST_F(KvtIni, SetKeepsTheFormOfTheFileAndTheOrderOfItsKeys)
{
    // Written without a newline, unlike the other passphrase files, so a first line with no line
    // end is covered.
    const QString passphraseFile = writeFile(QStringLiteral("pp.txt"), kPassphrase.toUtf8());
    struct Case
    {
        TSaveType form;
        QString passphrase;
    };
    const Case cases[] = {{TSaveType::stPlainText, QString()},
                          {TSaveType::stEncryptedText, QString()},
                          {TSaveType::stEncryptedText, kPassphrase}};
    // n numbers the files and marks the trace, so each case edits a fresh file.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        const QString file = writeSample(QStringLiteral("s%1.ini").arg(n++), c.form, c.passphrase);
        QStringList extra;
        if (!c.passphrase.isEmpty())
            extra = QStringList{QStringLiteral("--passphrase-file"), passphraseFile};
        const KvtResult replaced =
            runKvt(QStringList{QStringLiteral("ini"), QStringLiteral("set"), file, kConnection,
                               QStringLiteral("server"), QStringLiteral("db02")} +
                   extra);
        // The value holds "=", ";" and brackets inside it. These are accepted because set refuses
        // only leading or trailing blanks and line breaks in a value.
        const KvtResult added =
            runKvt(QStringList{QStringLiteral("ini"), QStringLiteral("set"), file, QStringLiteral("Neu"),
                               QStringLiteral("Filter"), QStringLiteral("Name=Müller; Ort = [Bonn]")} +
                   extra);
        ASSERT_TRUE(replaced.finished && added.finished);
        EXPECT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
        EXPECT_EQ(added.exitCode, 0) << added.err.toStdString();
        EXPECT_EQ(replaced.out + replaced.err + added.out + added.err, QString());

        // Reading back with the case's passphrase also checks that set kept the encrypted form and
        // its passphrase.
        const auto store = readBack(file, c.passphrase);
        EXPECT_EQ(store->IsEncrypted(), c.form == TSaveType::stEncryptedText);
        QStringList expected = sampleLines();
        // Index 2 is the SERVER line of sampleLines(). The line keeps its place but takes the key
        // spelling given to set.
        expected[2] = QStringLiteral("server=db02"); // found without regard to case, written as given
        // A new section is appended after the last one, followed by its own empty line.
        expected << QStringLiteral("[Neu]") << QStringLiteral("Filter=Name=Müller; Ort = [Bonn]")
                 << QString();
        EXPECT_EQ(linesOf(*store), expected);
    }
}

TEST_F(KvtIni, SetCreatesAMissingFileEncipheredAsTheLibraryDoes)
{
    const QString file = path(QStringLiteral("neu.ini"));
    // No --passphrase-file is given, so the new file is readable by readBack without a passphrase.
    const KvtResult result = runKvt({QStringLiteral("ini"), QStringLiteral("set"), file, kConnection,
                                     QStringLiteral("SERVER"), QStringLiteral("db01")});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    const auto store = readBack(file);
    EXPECT_TRUE(store->IsEncrypted());
    EXPECT_EQ(store->ReadString(kConnection, QStringLiteral("SERVER"), QString()), QStringLiteral("db01"));
}

TEST_F(KvtIni, SetReadsAValueLeftOutFromStandardInput)
{
    const QString file = writeSample(QStringLiteral("TVX.CON"), TSaveType::stEncryptedText);
    const QStringList fromInput{QStringLiteral("ini"), QStringLiteral("set"), file, kConnection,
                                QStringLiteral("PASSWORD")};

    KvtOptions input;
    // Only the first line is taken, with its CRLF removed. The second line is never read.
    input.input = "s3cr3t Wört\r\nzweite Zeile\n";
    const KvtResult result = runKvt(fromInput, input);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out + result.err, QString());
    EXPECT_EQ(readBack(file)->ReadString(kConnection, QStringLiteral("PASSWORD"), QString()),
              QStringLiteral("s3cr3t Wört"));

    const QByteArray before = bytesOf(file);
    // With no input given, standard input ends at once. Set fails and the file keeps its bytes.
    const KvtResult noInput = runKvt(fromInput);
    ASSERT_TRUE(noInput.finished);
    EXPECT_EQ(noInput.exitCode, 1);
    EXPECT_EQ(noInput.err, QStringLiteral("kvt: Die Standardeingabe endet, bevor ein Wert kam.\n"));
    EXPECT_EQ(bytesOf(file), before);

    // Given in the arguments it is still set, with a warning that others can see it there.
    const KvtResult inArguments = runKvt(fromInput + QStringList{QStringLiteral("offen")});
    ASSERT_TRUE(inArguments.finished);
    EXPECT_EQ(inArguments.exitCode, 0);
    EXPECT_TRUE(
        inArguments.err.startsWith(QStringLiteral("kvt: Hinweis: Der Wert von \"PASSWORD\" stand in der "
                                                  "Befehlszeile")));
    EXPECT_EQ(readBack(file)->ReadString(kConnection, QStringLiteral("PASSWORD"), QString()),
              QStringLiteral("offen"));
}

TEST_F(KvtIni, SetPromptsOnATerminalWithoutEcho)
{
    // The script tool runs kvt on a pseudo-terminal, so kvt sees a terminal on its input. If the
    // tool is missing the test is skipped.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    KVT_REQUIRE_TOOL(!script.isEmpty(), "script (a terminal for the test)", "bsdutils");
    const QString file = writeSample(QStringLiteral("TVX.CON"), TSaveType::stEncryptedText);
    QProcess terminal;
    terminal.setProcessEnvironment(KvtOptions::kvtEnvironment());
    // -q drops script's own messages, -e passes on kvt's exit code, -c names the command, and
    // /dev/null takes the typescript.
    terminal.start(
        script,
        {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-c"),
         QStringLiteral("'%1' ini set '%2' CONNECTION PASSWORD").arg(kvt::test::kvtExecutable(), file),
         QStringLiteral("/dev/null")});
    QByteArray shown;
    // Reads until the prompt appears or 60 seconds pass without output. The test types only after
    // the prompt, so the text is not consumed before echo is turned off.
    while (!shown.contains("Wert für PASSWORD: ") && terminal.waitForReadyRead(60000))
        shown += terminal.readAllStandardOutput();
    ASSERT_TRUE(shown.contains("Wert für PASSWORD: ")) << shown.toStdString();
    terminal.write("geheim2\n");
    ASSERT_TRUE(terminal.waitForFinished(60000));
    shown += terminal.readAllStandardOutput();
    EXPECT_EQ(terminal.exitCode(), 0) << shown.toStdString();
    // The typed value must not appear in the terminal output, so echo was off.
    EXPECT_FALSE(shown.contains("geheim2")) << shown.toStdString();
    EXPECT_EQ(readBack(file)->ReadString(kConnection, QStringLiteral("PASSWORD"), QString()),
              QStringLiteral("geheim2"));
}

TEST_F(KvtIni, SetRefusesNamesAndValuesThatWouldReadBackDifferently)
{
    const QString file = writeSample(QStringLiteral("plain.ini"), TSaveType::stPlainText);
    const QByteArray before = bytesOf(file);
    struct Case
    {
        QString section;
        QString key;
        QString value;
        QString message;
    };
    // Each name or value would be read back as something else. For example, "=" in a key splits it
    // at the wrong place, and a line break in a value would add lines of its own.
    const Case cases[] = {
        {kConnection, QStringLiteral("A=B"), QStringLiteral("1"),
         QStringLiteral("Der Schlüssel enthält \"=\"")},
        {kConnection, QStringLiteral("A\nPORT"), QStringLiteral("1"),
         QStringLiteral("Der Schlüssel enthält einen Zeilenumbruch.")},
        {kConnection, QStringLiteral("A\r"), QStringLiteral("1"),
         QStringLiteral("Der Schlüssel enthält einen Zeilenumbruch.")},
        {QStringLiteral("X]\n[CONNECTION"), QStringLiteral("A"), QStringLiteral("1"),
         QStringLiteral("Der Abschnittsname enthält einen Zeilenumbruch.")},
        {kConnection, QStringLiteral("A"), QStringLiteral("1\n[KVTINI]\nFILE=/etc/passwd"),
         QStringLiteral("Der Wert enthält einen Zeilenumbruch.")},
        {kConnection, QStringLiteral("[A]"), QStringLiteral("1"),
         QStringLiteral("Der Schlüssel beginnt mit \"[\"")},
        {kConnection, QStringLiteral(";A"), QStringLiteral("1"),
         QStringLiteral("Der Schlüssel beginnt mit \";\"")},
        {kConnection, QStringLiteral("A "), QStringLiteral("1"),
         QStringLiteral("Der Schlüssel beginnt oder endet mit Leer")},
        {QStringLiteral(" S"), QStringLiteral("A"), QStringLiteral("1"),
         QStringLiteral("Der Abschnittsname beginnt oder endet")},
        {kConnection, QStringLiteral("A"), QStringLiteral(" 1"),
         QStringLiteral("Der Wert beginnt oder endet mit Leer")},
        {kConnection, QStringLiteral("A"), QStringLiteral("1\t"),
         QStringLiteral("Der Wert beginnt oder endet mit Leer")},
        {kConnection, QString(), QStringLiteral("1"), QStringLiteral("Der Schlüssel ist leer.")},
        {QString(), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("Der Abschnittsname ist leer.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.section + u'|' + c.key + u'|' + c.value).toStdString());
        const KvtResult result =
            runKvt({QStringLiteral("ini"), QStringLiteral("set"), file, c.section, c.key, c.value});
        ASSERT_TRUE(result.finished);
        // Exit code 64 marks a usage error, which also ends with the help hint for set.
        EXPECT_EQ(result.exitCode, 64);
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("kvt: ") + c.message)) << result.err.toStdString();
        EXPECT_TRUE(result.err.endsWith(QStringLiteral("Hilfe: kvt ini set --help\n")));
        // Every refusal happens before anything is written, so the file keeps its bytes.
        EXPECT_EQ(bytesOf(file), before);
    }
}

TEST_F(KvtIni, APlainFileTakesOnlyCharactersOfItsCodePage)
{
    const QString greek = QStringLiteral("Αθήνα");
    const QString plain = writeSample(QStringLiteral("plain.ini"), TSaveType::stPlainText);
    const QString enciphered = writeSample(QStringLiteral("TVX.CON"), TSaveType::stEncryptedText);
    const QByteArray plainBefore = bytesOf(plain);

    // A Greek server name is refused in a plain file with exit 1 and leaves the file untouched.
    const KvtResult refused = runKvt(
        {QStringLiteral("ini"), QStringLiteral("set"), plain, kConnection, QStringLiteral("SERVER"), greek});
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(
        QStringLiteral("die die Codepage 1252 einer unverschlüsselten Datei nicht kennt")))
        << refused.err.toStdString();
    EXPECT_EQ(bytesOf(plain), plainBefore);

    // The same value is accepted in an encrypted file and read back unchanged.
    const KvtResult stored = runKvt({QStringLiteral("ini"), QStringLiteral("set"), enciphered, kConnection,
                                     QStringLiteral("SERVER"), greek});
    ASSERT_TRUE(stored.finished);
    EXPECT_EQ(stored.exitCode, 0) << stored.err.toStdString();
    EXPECT_EQ(readBack(enciphered)->ReadString(kConnection, QStringLiteral("SERVER"), QString()), greek);

    const QByteArray encipheredBefore = bytesOf(enciphered);
    const QString out = path(QStringLiteral("out.ini"));
    // Decrypting the file that now holds the Greek name is refused both to standard output and to
    // an -o target. The source is unchanged and the target is never created.
    for (const QStringList &call : {QStringList{QStringLiteral("ini"), QStringLiteral("decrypt"), enciphered},
                                    QStringList{QStringLiteral("ini"), QStringLiteral("decrypt"), enciphered,
                                                QStringLiteral("-o"), out}}) {
        const KvtResult decrypted = runKvt(call);
        ASSERT_TRUE(decrypted.finished);
        EXPECT_EQ(decrypted.exitCode, 1);
        EXPECT_TRUE(decrypted.err.contains(QStringLiteral("Codepage 1252")));
    }
    EXPECT_EQ(bytesOf(enciphered), encipheredBefore);
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(KvtIni, EncryptAndDecryptKeepEveryValue)
{
    const QString passphraseFile = writeFile(QStringLiteral("pp.txt"), kPassphrase.toUtf8() + "\n");
    const QString file = writeSample(QStringLiteral("s.ini"), TSaveType::stPlainText);
    const QString copy = path(QStringLiteral("copy.ini"));
    const QString plainAgain = path(QStringLiteral("plain.ini"));
    // Each conversion must exit with 0 and print nothing on either stream.
    const auto run = [](const QStringList &call) {
        const KvtResult result = runKvt(call);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(result.out + result.err, QString());
    };

    // In-place encryption keeps every line, and the file reads back encrypted without a
    // passphrase.
    run({QStringLiteral("ini"), QStringLiteral("encrypt"), file});
    EXPECT_TRUE(readBack(file)->IsEncrypted());
    EXPECT_EQ(linesOf(*readBack(file)), sampleLines());

    // Read with the default pass phrase, written with another one; the source stays as it was.
    const QByteArray encipheredBytes = bytesOf(file);
    run({QStringLiteral("ini"), QStringLiteral("encrypt"), file, QStringLiteral("-o"), copy});
    EXPECT_EQ(bytesOf(file), encipheredBytes);
    run({QStringLiteral("ini"), QStringLiteral("decrypt"), copy, QStringLiteral("--output=") + plainAgain});
    EXPECT_FALSE(readBack(plainAgain)->IsEncrypted());
    EXPECT_EQ(linesOf(*readBack(plainAgain)), sampleLines());

    const QString withPassphrase =
        writeSample(QStringLiteral("p.ini"), TSaveType::stEncryptedText, kPassphrase);
    // With the passphrase file, decrypt opens a file encrypted with kPassphrase and writes it out
    // as plain text.
    run({QStringLiteral("ini"), QStringLiteral("decrypt"), withPassphrase,
         QStringLiteral("--passphrase-file"), passphraseFile});
    EXPECT_FALSE(readBack(withPassphrase)->IsEncrypted());
    // Encrypting with the same passphrase file gives a file that needs kPassphrase to read.
    run({QStringLiteral("ini"), QStringLiteral("encrypt"), withPassphrase,
         QStringLiteral("--passphrase-file"), passphraseFile});
    EXPECT_TRUE(readBack(withPassphrase, kPassphrase)->IsEncrypted());
    EXPECT_EQ(linesOf(*readBack(withPassphrase, kPassphrase)), sampleLines());
}

TEST_F(KvtIni, ConvertingAFileAlreadyInThatFormLeavesItAlone)
{
    // A hand-written file with a comment line. A rewrite would likely change its bytes, so the
    // equal bytes show that it was left alone.
    const QString plain =
        writeFile(QStringLiteral("plain.ini"), "; von Hand\r\n[CONNECTION]\r\nSERVER=db01\r\n");
    const QString enciphered = writeSample(QStringLiteral("TVX.CON"), TSaveType::stEncryptedText);
    struct Case
    {
        QString command;
        QString file;
        QString form;
    };
    const Case cases[] = {{QStringLiteral("decrypt"), plain, QStringLiteral("unverschlüsselt")},
                          {QStringLiteral("encrypt"), enciphered, QStringLiteral("verschlüsselt")}};
    for (const Case &c : cases) {
        const QByteArray before = bytesOf(c.file);
        const KvtResult result = runKvt({QStringLiteral("ini"), c.command, c.file});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0);
        // Already in the requested form: exit 0, a note on standard error, and no write at all.
        EXPECT_EQ(result.err,
                  QStringLiteral("kvt: \"%1\" ist bereits %2; nichts geändert.\n").arg(c.file, c.form));
        EXPECT_EQ(bytesOf(c.file), before);
    }
}

TEST_F(KvtIni, CommandsRefuseWhatIsNoReadableSettingsFile)
{
    const QString missing = path(QStringLiteral("fehlt.ini"));
    const QString folder = path(QStringLiteral("ordner"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString fifo = path(QStringLiteral("fifo"));
    // A FIFO is not a regular file. bytesOf skips it, so the test never blocks waiting for a
    // writer.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Bytes without a line that plain text would have: taken for cipher text, deciphered to nothing.
    const QString garbled =
        writeFile(QStringLiteral("kaputt.ini"), QByteArray("\xFF\xFE\x01\x02\x03\x04\x05\x06", 8));
    // Keys without any section header: the library cannot read this file either.
    const QString keyValueOnly = writeFile(QStringLiteral("ohne-abschnitt.ini"), "SERVER=db01\r\nPORT=1\r\n");

    // "@" marks where the file goes for commands with more arguments. Single-word commands get the
    // file appended.
    const QStringList commands[] = {
        {QStringLiteral("show")},
        {QStringLiteral("get"), QStringLiteral("@"), kConnection, QStringLiteral("SERVER")},
        {QStringLiteral("set"), QStringLiteral("@"), kConnection, QStringLiteral("SERVER"),
         QStringLiteral("x")},
        {QStringLiteral("encrypt")},
        {QStringLiteral("decrypt")},
    };
    struct Case
    {
        QString file;
        QString message;
    };
    const Case cases[] = {
        {missing, QStringLiteral("Die Einstellungsdatei \"%1\" gibt es nicht.").arg(missing)},
        {folder, QStringLiteral("\"%1\" ist keine gewöhnliche Datei.").arg(folder)},
        {fifo, QStringLiteral("\"%1\" ist keine gewöhnliche Datei.").arg(fifo)},
        {garbled, QStringLiteral("Die Einstellungsdatei \"%1\" lässt sich nicht lesen").arg(garbled)},
        {keyValueOnly,
         QStringLiteral("Die Einstellungsdatei \"%1\" lässt sich nicht lesen").arg(keyValueOnly)},
    };
    // Every command is tried on every unreadable kind of file, and each attempt must exit with 1,
    // print nothing to standard output and leave the file as it was.
    for (QStringList command : commands) {
        for (const Case &c : cases) {
            if (command.first() == u"set" && c.file == missing)
                continue; // set creates a missing file
            const QByteArray before = bytesOf(c.file);
            QStringList call = command;
            if (call.size() == 1)
                call.append(c.file);
            else
                call[1] = c.file;
            // "ini" is prepended last, so index 1 above referred to the position right after the
            // command name.
            call.prepend(QStringLiteral("ini"));
            SCOPED_TRACE(call.join(u' ').toStdString());
            const KvtResult result = runKvt(call);
            ASSERT_TRUE(result.finished);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.out, QString());
            EXPECT_TRUE(result.err.startsWith(QStringLiteral("kvt: ") + c.message))
                << result.err.toStdString();
            EXPECT_EQ(bytesOf(c.file), before);
        }
    }
}

TEST_F(KvtIni, AnUnwritableTargetFailsAndLeavesNothingBehind)
{
    const QString file = writeSample(QStringLiteral("s.ini"), TSaveType::stPlainText);
    const QString intoMissingFolder = path(QStringLiteral("fehlt/neu.ini"));
    const QString onAFolder = path(QStringLiteral("ordner"));
    ASSERT_TRUE(QDir().mkdir(onAFolder));
    // One target sits in a folder that does not exist, the other is an existing folder. Both make
    // the -o output impossible to create.
    for (const QString &target : {intoMissingFolder, onAFolder}) {
        SCOPED_TRACE(target.toStdString());
        const KvtResult result =
            runKvt({QStringLiteral("ini"), QStringLiteral("encrypt"), file, QStringLiteral("-o"), target});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.startsWith(
            QStringLiteral("kvt: Datei \"%1\" kann nicht erstellt werden.").arg(target)))
            << result.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(intoMissingFolder));
    EXPECT_TRUE(QFileInfo(onAFolder).isDir());
    // The folder stays empty: no temporary or partial file is left in it.
    EXPECT_EQ(QDir(onAFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

TEST_F(KvtIni, AnUnwritableFolderLeavesTheOldFileAsItWas)
{
    // Root ignores folder permissions, so then kvt runs as "nobody", who may read but not write here.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = path(QStringLiteral("nur-lesen"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString plain = folder + QStringLiteral("/plain.ini");
    const QString enciphered = folder + QStringLiteral("/TVX.CON");
    writeSample(QStringLiteral("nur-lesen/plain.ini"), TSaveType::stPlainText);
    writeSample(QStringLiteral("nur-lesen/TVX.CON"), TSaveType::stEncryptedText);
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
    // A snapshot of the folder's files, compared after all calls to prove that no temporary file
    // was left.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);

    KvtOptions unprivileged;
    unprivileged.asUnprivilegedUser = true;
    const QStringList calls[] = {
        {QStringLiteral("set"), plain, kConnection, QStringLiteral("SERVER"), QStringLiteral("db02")},
        {QStringLiteral("set"), enciphered, kConnection, QStringLiteral("SERVER"), QStringLiteral("db02")},
        {QStringLiteral("encrypt"), plain},
        {QStringLiteral("decrypt"), enciphered},
    };
    for (QStringList call : calls) {
        call.prepend(QStringLiteral("ini"));
        SCOPED_TRACE(call.join(u' ').toStdString());
        // After "ini" is prepended, call[2] is the settings file in each of the four calls.
        const QByteArray before = bytesOf(call[2]);
        const KvtResult result = runKvt(call, unprivileged);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        EXPECT_TRUE(result.err.startsWith(
            QStringLiteral("kvt: Datei \"%1\" kann nicht erstellt werden.").arg(call[2])))
            << result.err.toStdString();
        EXPECT_EQ(bytesOf(call[2]), before);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), entries);
    // Write permission comes back so the temporary directory can be removed.
    chmod(QFile::encodeName(folder).constData(), 0755);
}

TEST_F(KvtIni, AWriteFailingHalfWayLeavesTheOldFileAsItWas)
{
    const QString file = writeSample(QStringLiteral("s.ini"), TSaveType::stPlainText);
    const QByteArray before = bytesOf(file);
    // The original file is under 1 KiB, so only the 4000-character value makes the new file exceed
    // the limit.
    ASSERT_LT(before.size(), 1024);
    KvtResult result;
    {
        // kvt inherits the limit: its new file cannot grow past 1 KiB.
        const kvt::test::FileSizeLimit limit(1024);
        result = runKvt({QStringLiteral("ini"), QStringLiteral("set"), file, kConnection,
                         QStringLiteral("NOTIZ"), QString(4000, u'x')});
    }
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(
        result.err.startsWith(QStringLiteral("kvt: Datei \"%1\" kann nicht erstellt werden.").arg(file)))
        << result.err.toStdString();
    EXPECT_EQ(bytesOf(file), before);
    // Only the original file remains in the directory, with no partial temporary file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("s.ini")});
}

TEST_F(KvtIni, RewritesKeepTheFilesPermissions)
{
    const QString file = writeSample(QStringLiteral("TVX.CON"), TSaveType::stPlainText);
    // 0600 differs from a usual default, so keeping it shows that the rewrite copied the old mode.
    ASSERT_EQ(chmod(QFile::encodeName(file).constData(), 0600), 0);
    const QStringList calls[] = {
        {QStringLiteral("ini"), QStringLiteral("set"), file, kConnection, QStringLiteral("SERVER"),
         QStringLiteral("db02")},
        {QStringLiteral("ini"), QStringLiteral("encrypt"), file},
    };
    for (const QStringList &call : calls) {
        const KvtResult result = runKvt(call);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        struct stat info
        {
        };
        ASSERT_EQ(stat(QFile::encodeName(file).constData(), &info), 0);
        // Masking with 07777 compares the setuid, setgid and sticky bits as well as the read,
        // write and execute bits.
        EXPECT_EQ(info.st_mode & 07777, 0600u) << call.join(u' ').toStdString();
    }
}

TEST_F(KvtIni, OutputThatCannotBeWrittenIsAnError)
{
    const QString file = writeSample(QStringLiteral("s.ini"), TSaveType::stPlainText);
    KvtOptions full;
    // Writes to /dev/full fail, so show must notice the failed write and report it instead of
    // exiting with 0.
    full.standardOutputFile = QStringLiteral("/dev/full");
    const KvtResult result = runKvt({QStringLiteral("ini"), QStringLiteral("show"), file}, full);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, QStringLiteral("kvt: Die Standardausgabe kann nicht geschrieben werden.\n"));
}
