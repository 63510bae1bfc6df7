// kvt exe: copies of a real program carrying trailers that the library wrote, shown, stored and
// reset through the built executable, and read back by the library.

#include "lib/kvtIni.h"
#include "platform/os/ExecutableStore.h"
#include "platform/rtl/AnsiText.h"
#include "tests/cli/KvtProcess.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using kvt::test::KvtOptions;
using kvt::test::KvtResult;
using kvt::test::runKvt;

namespace {

// Section name the reset test reads back through the library; it matches the first line of both
// texts below.
const QString kConnection = QStringLiteral("CONNECTION");

// What the connection dialog stores for MySQL, user "Jörg", server db01, database Praxis, port 3306.
const QString kStoredText =
    QStringLiteral("[CONNECTION]\r\nPROVIDERNAME=MySQL\r\nUSERNAME=Jörg\r\nSERVER=db01\r\n"
                   "DATABASE=Praxis\r\nPORT=3306\r\n\r\n");
// What a reset stores: the same keys as kStoredText, in the same order, each empty and PORT as 0.
// The tests compare the trailer with these exact bytes after kvt::toAnsi.
const QString kResetText =
    QStringLiteral("[CONNECTION]\r\nPROVIDERNAME=\r\nUSERNAME=\r\nSERVER=\r\nDATABASE=\r\nPORT=0\r\n\r\n");

// Reads the whole file. If the file cannot be opened it returns a marker, so a missing file fails
// a byte comparison instead of matching an empty array.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Returns the text that kvt::os::readTrailer fills in. If that call reports failure it returns a
// marker instead, so a program without a trailer never compares equal to empty text.
QByteArray trailerOf(const QString &program)
{
    QByteArray text;
    return kvt::os::readTrailer(program, text) ? text : QByteArray("<nothing stored>");
}

// The trailer the library appends after text: text and its length plus four, little-endian.
QByteArray withTrailer(const QByteArray &program, const QByteArray &text)
{
    // The length counts the text plus the four length bytes themselves. For example, 60 bytes of
    // text give 64, appended as 0x40 0x00 0x00 0x00.
    const quint32 length = quint32(text.size() + 4);
    QByteArray bytes = program + text;
    // Shifts of 0, 8, 16 and 24 emit the lowest byte first, giving four bytes in little-endian
    // order.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((length >> shift) & 0xff));
    return bytes;
}

// Starts the program with no arguments and waits up to 60 seconds. It returns the exit code only
// on a normal exit and -1 on a timeout or crash, so a copy that the appended bytes made unrunnable
// fails the check for 0.
int runProgram(const QString &program)
{
    QProcess process;
    process.start(program, {});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit ? process.exitCode()
                                                                                          : -1;
}

// Each test gets its own temporary directory for programs, settings files, backups and passphrase
// files. The directory is removed together with the fixture.
class KvtExe : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }

    // A copy of a real program that ends in four zero bytes, as a freshly built Verbinto does.
    QString makeProgram(const QString &name = QStringLiteral("verbinto")) const
    {
        const QString program = path(name);
        // QFile::copy carries over the source's permissions, which may lack owner write. The next
        // line adds owner write so the append and later rewrites by kvt can succeed. EXPECT is
        // used rather than ASSERT because ASSERT cannot return a QString.
        EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/true"), program));
        EXPECT_TRUE(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::WriteOwner));
        QFile file(program);
        EXPECT_TRUE(file.open(QIODevice::Append));
        // The four zero bytes end the copy. The show test expects such a program to report that
        // nothing is stored.
        file.write(QByteArray(4, '\0'));
        return program;
    }

    QString writeSettings(const QString &name, const QStringList &lines, TSaveType type,
                          const QString &passphrase = QString()) const
    {
        // Lines are joined with CRLF before the library parses them. The store is then saved in
        // the requested form, with the given passphrase, under the fixture directory.
        const auto store = TKVTini::CreateFromTEXT(lines.join(QStringLiteral("\r\n")), QString());
        store->Save(type, passphrase, path(name));
        return path(name);
    }

    QString connectionFile(TSaveType type = TSaveType::stPlainText,
                           const QString &passphrase = QString()) const
    {
        // Always writes to the same connection.ini, so each call overwrites the last one. The
        // provider is lower case and PASSWORD is present, while kStoredText has a different
        // provider spelling, no PASSWORD and another key order. The store test therefore shows
        // what kvt rewrites.
        return writeSettings(QStringLiteral("connection.ini"),
                             {QStringLiteral("[CONNECTION]"), QStringLiteral("PROVIDERNAME=mysql"),
                              QStringLiteral("SERVER=db01"), QStringLiteral("USERNAME=Jörg"),
                              QStringLiteral("PASSWORD=geheim"), QStringLiteral("PORT=3306"),
                              QStringLiteral("DATABASE=Praxis")},
                             type, passphrase);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(KvtExe, ShowPrintsTheLastTrailerWithPasswordsMasked)
{
    // Four programs: "fresh" has only the four zero bytes, "stored" has two trailers, "reset" has
    // the reset text, and "empty" has a trailer with no text.
    const QString fresh = makeProgram(QStringLiteral("fresh"));
    const QString stored = makeProgram(QStringLiteral("stored"));
    ASSERT_TRUE(kvt::os::appendTrailer(stored, kvt::toAnsi(kResetText)));
    // An older tool put a password there; only the last trailer counts.
    ASSERT_TRUE(kvt::os::appendTrailer(
        stored, kvt::toAnsi(kStoredText + QStringLiteral("[X]\r\nPASSWORD=geheim\r\n"))));
    const QString reset = makeProgram(QStringLiteral("reset"));
    ASSERT_TRUE(kvt::os::appendTrailer(reset, kvt::toAnsi(kResetText)));
    const QString empty = makeProgram(QStringLiteral("empty"));
    // A trailer holding zero bytes of text gets its own message, distinct from a program that has
    // no trailer at all.
    ASSERT_TRUE(kvt::os::appendTrailer(empty, QByteArray()));

    // Show prints LF line ends even though the trailer holds CRLF. %1 stands for the password,
    // filled with the eight-asterisk mask or with the stored value.
    const QString listing = QStringLiteral("[CONNECTION]\nPROVIDERNAME=MySQL\nUSERNAME=Jörg\nSERVER=db01\n"
                                           "DATABASE=Praxis\nPORT=3306\n\n[X]\nPASSWORD=%1\n\n");
    struct Case
    {
        QString program;
        bool reveal;
        QString expected;
    };
    const Case cases[] = {
        {fresh, false, QStringLiteral("; keine Verbindungsdaten gespeichert\n")},
        {empty, false,
         QStringLiteral("; keine Verbindungsdaten gespeichert (der Anhang am Ende der Datei enthält keine "
                        "Einstellungen)\n")},
        {stored, false,
         QStringLiteral(
             "; gespeicherte Verbindungsdaten\n; Passwörter verdeckt, --show-password zeigt sie\n") +
             listing.arg(QStringLiteral("********"))},
        {stored, true,
         QStringLiteral("; gespeicherte Verbindungsdaten\n") + listing.arg(QStringLiteral("geheim"))},
        {reset, false,
         QStringLiteral("; zurückgesetzt: kein Server gespeichert\n[CONNECTION]\nPROVIDERNAME=\nUSERNAME=\n"
                        "SERVER=\nDATABASE=\nPORT=0\n\n")},
    };
    // Each case runs show on one program. A successful show writes nothing to standard error.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        QStringList call{QStringLiteral("exe"), QStringLiteral("show"), c.program};
        if (c.reveal)
            call.append(QStringLiteral("--show-password"));
        const KvtResult result = runKvt(call);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(result.out, c.expected);
        EXPECT_EQ(result.err, QString());
    }

    // A program path that does not exist is an error with exit code 1 and the path quoted on
    // standard error.
    const KvtResult missing =
        runKvt({QStringLiteral("exe"), QStringLiteral("show"), path(QStringLiteral("none"))});
    ASSERT_TRUE(missing.finished);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err,
              QStringLiteral("kvt: Das Programm \"%1\" gibt es nicht.\n").arg(path(QStringLiteral("none"))));
}

TEST_F(KvtExe, StoreAppendsWhatTheDialogStoresWithoutThePassword)
{
    // The passphrase file has a trailing newline, and kvt must use only the text before it. The
    // middle case has an encrypted file but no passphrase file.
    const QString passphraseFile = path(QStringLiteral("pp.txt"));
    QFile pp(passphraseFile);
    ASSERT_TRUE(pp.open(QIODevice::WriteOnly));
    pp.write("Kuckuck 7\n");
    pp.close();
    struct Case
    {
        TSaveType form;
        QString passphrase;
    };
    const Case cases[] = {{TSaveType::stPlainText, QString()},
                          {TSaveType::stEncryptedText, QString()},
                          {TSaveType::stEncryptedText, QStringLiteral("Kuckuck 7")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.passphrase.toStdString() + std::to_string(int(c.form)));
        const QString program = makeProgram();
        const QString backup = path(QStringLiteral("verbinto_old.exe"));
        const QByteArray before = bytesOf(program);
        QStringList call{QStringLiteral("exe"), QStringLiteral("store"), program, QStringLiteral("--from"),
                         connectionFile(c.form, c.passphrase)};
        if (!c.passphrase.isEmpty())
            call << QStringLiteral("--passphrase-file") << passphraseFile;
        const KvtResult result = runKvt(call);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(result.out,
                  QStringLiteral("Gespeichert in \"%1\"; die vorige Fassung liegt unter \"%2\".\n")
                      .arg(program, backup));
        // Standard error tells the user that the password was left out, but it must never show the
        // password's value.
        EXPECT_TRUE(result.err.contains(QStringLiteral("Das Passwort aus")));
        EXPECT_FALSE(result.err.contains(QStringLiteral("geheim")));

        // The program grows by exactly one trailer of kStoredText. The password is dropped, the
        // provider spelling and key order are rewritten, and the text is converted to ANSI.
        EXPECT_EQ(bytesOf(program), withTrailer(before, kvt::toAnsi(kStoredText)));
        EXPECT_EQ(bytesOf(backup), before);
        // The appended bytes must not stop the program from running.
        EXPECT_EQ(runProgram(program), 0) << "the program no longer runs";
        QFile::remove(program);
        QFile::remove(backup);
    }
}

TEST_F(KvtExe, StoringAgainAppendsASecondTrailerAndResetStoresEmptyValues)
{
    const QString program = makeProgram();
    const QString link = path(QStringLiteral("verbinto-link"));
    // The symbolic link is created before the store so that kvt is handed the link path, not the
    // file.
    ASSERT_TRUE(QFile::link(program, link));
    const QString file = connectionFile();
    const QByteArray fresh = bytesOf(program);

    // Through a symbolic link: the program it names gets the data, the link stays.
    const KvtResult stored =
        runKvt({QStringLiteral("exe"), QStringLiteral("store"), link, QStringLiteral("--from"), file});
    ASSERT_TRUE(stored.finished);
    ASSERT_EQ(stored.exitCode, 0) << stored.err.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // The byte state after one store. The reset below must append after it, and its backup must
    // hold exactly these bytes.
    const QByteArray once = withTrailer(fresh, kvt::toAnsi(kStoredText));
    EXPECT_EQ(bytesOf(program), once);

    const KvtResult reset = runKvt({QStringLiteral("exe"), QStringLiteral("reset"), program});
    ASSERT_TRUE(reset.finished);
    ASSERT_EQ(reset.exitCode, 0) << reset.err.toStdString();
    // Reset appends a second trailer instead of replacing the first.
    EXPECT_EQ(bytesOf(program), withTrailer(once, kvt::toAnsi(kResetText)));
    // The backup from the reset overwrites the one from the store, so it holds the state just
    // before the reset.
    EXPECT_EQ(bytesOf(path(QStringLiteral("verbinto_old.exe"))), once);
    // The defaults "?" and -1 differ from the stored values, so these checks tell an empty SERVER
    // and a PORT of 0 apart from keys that are missing.
    const auto loaded = TKVTini::CreateFromTEXT(kvt::fromAnsi(trailerOf(program)), QString());
    EXPECT_EQ(loaded->ReadString(kConnection, QStringLiteral("SERVER"), QStringLiteral("?")), QString());
    EXPECT_EQ(loaded->ReadInteger(kConnection, QStringLiteral("PORT"), -1), 0);
    EXPECT_EQ(runProgram(program), 0);
}

TEST_F(KvtExe, StoreRefusesDataTheDialogCouldNotHaveStored)
{
    const QString program = makeProgram();
    const QByteArray before = bytesOf(program);
    // Wraps writeSettings so each case only lists the keys that follow the CONNECTION header.
    const auto file = [this](const QString &name, const QStringList &values) {
        return writeSettings(name, QStringList{QStringLiteral("[CONNECTION]")} + values,
                             TSaveType::stPlainText);
    };
    const QString encipheredElsewhere = path(QStringLiteral("other.con"));
    // connectionFile always writes connection.ini. The encrypted file is renamed away so the name
    // is free and the file keeps its foreign passphrase.
    connectionFile(TSaveType::stEncryptedText, QStringLiteral("ganz anders"));
    QFile::rename(path(QStringLiteral("connection.ini")), encipheredElsewhere);
    struct Case
    {
        QString file;
        QString message;
    };
    // Each case is a file the store command must refuse: no SERVER, an unknown provider, a PORT
    // that is not a number, a value outside the code page, a wrong passphrase, and a missing file.
    const Case cases[] = {
        {file(QStringLiteral("noserver.ini"), {QStringLiteral("PROVIDERNAME=MySQL")}),
         QStringLiteral("nennt keinen Server (Abschnitt CONNECTION, Schlüssel SERVER)")},
        {file(QStringLiteral("provider.ini"),
              {QStringLiteral("PROVIDERNAME=Postgres"), QStringLiteral("SERVER=db")}),
         QStringLiteral("nennt den Provider \"Postgres\", den es nicht gibt (PROVIDERNAME); bekannt sind: ")},
        {file(QStringLiteral("port.ini"), {QStringLiteral("PROVIDERNAME=MySQL"), QStringLiteral("SERVER=db"),
                                           QStringLiteral("PORT=33o6")}),
         QStringLiteral("nennt als PORT \"33o6\", keine Portnummer (0 bis 65535).")},
        // Only an enciphered file holds characters beyond the code page.
        {writeSettings(QStringLiteral("greek.ini"),
                       {QStringLiteral("[CONNECTION]"), QStringLiteral("PROVIDERNAME=MySQL"),
                        QStringLiteral("SERVER=Αθήνα")},
                       TSaveType::stEncryptedText),
         QStringLiteral("die die Codepage 1252 einer unverschlüsselten Datei nicht kennt")},
        {encipheredElsewhere, QStringLiteral("falsche Passphrase oder beschädigte Datei")},
        {path(QStringLiteral("none.ini")), QStringLiteral("gibt es nicht")},
    };
    // For every refusal, exit code 1, nothing on standard output, the program's bytes unchanged
    // and no backup created.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const KvtResult result = runKvt(
            {QStringLiteral("exe"), QStringLiteral("store"), program, QStringLiteral("--from"), c.file});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("kvt: "))) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
        EXPECT_EQ(result.out, QString());
        EXPECT_EQ(bytesOf(program), before);
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("verbinto_old.exe"))));
    }
}

TEST_F(KvtExe, AFailedStoreLeavesTheProgramAsItWas)
{
    // Root ignores folder permissions, so then kvt runs as "nobody", who may read but not write here.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = path(QStringLiteral("nur-lesen"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString program = makeProgram(QStringLiteral("nur-lesen/verbinto"));
    // The folder is made read-only only after the program has been copied into it.
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const QByteArray before = bytesOf(program);
    KvtOptions unprivileged;
    unprivileged.asUnprivilegedUser = true;
    const KvtResult refused = runKvt({QStringLiteral("exe"), QStringLiteral("reset"), program}, unprivileged);
    // Write permission comes back before any ASSERT can end the test, so the temporary directory
    // can still be removed.
    chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(
        refused.err.contains(QStringLiteral("Die Programmdatei \"%1\" ist unverändert.").arg(program)))
        << refused.err.toStdString();
    EXPECT_EQ(bytesOf(program), before);
    // Only the program remains in the folder: no backup and no half-written temporary file.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("verbinto")});

    // A write cut short (the new program may not grow past 16 KiB; the program is larger).
    const QString large = makeProgram();
    const QByteArray largeBefore = bytesOf(large);
    // The copy must exceed the limit, otherwise the rewrite would fit and the failure path would
    // not run.
    ASSERT_GT(largeBefore.size(), 16 * 1024);
    KvtResult cut;
    {
        // The limit lasts only for this block, so kvt's rewrite is cut short while the test's own
        // reads are not.
        const kvt::test::FileSizeLimit limit(16 * 1024);
        cut = runKvt({QStringLiteral("exe"), QStringLiteral("reset"), large});
    }
    ASSERT_TRUE(cut.finished);
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_TRUE(cut.err.contains(QStringLiteral("ist unverändert."))) << cut.err.toStdString();
    EXPECT_EQ(bytesOf(large), largeBefore);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("verbinto_old.exe"))));
    // No hidden temporary file named after the program may remain in the directory.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".verbinto.*")}, QDir::Files | QDir::Hidden),
              QStringList());
}
