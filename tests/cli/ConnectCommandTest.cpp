// kvt connect through the built executable against the test MariaDB: what it prints, where the
// connection data and the password come from, the exit code of each failure class, and the write
// check with a user of full rights and one who may only read.

#include "lib/kvtIni.h"
#include "platform/os/ExecutableStore.h"
#include "platform/rtl/AnsiText.h"
#include "tests/cli/KvtProcess.h"
#include "tests/support/RequiredTool.h"
#include "tests/support/SqlTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kvt::test::KvtOptions;
using kvt::test::KvtResult;
using kvt::test::runKvt;

namespace {

// kReader and kReaderPassword name the account that createReadingUser sets up with read rights
// only.
const QString kConnection = QStringLiteral("CONNECTION");
const QString kReader = QStringLiteral("kvt_cli_leser");
const QString kReaderPassword = QStringLiteral("nur-lesen-7");

QJsonObject jsonOf(const KvtResult &result)
{
    // Output that is not a JSON object parses to an empty object, so the value checks then fail
    // instead of the test crashing.
    return QJsonDocument::fromJson(result.out.toUtf8()).object();
}

class KvtConnect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KVT_REQUIRE_TEST_DATABASE_INTO(db);
        admin = kvt::test::mysqlConnection(db);
        admin->Connect();
        // Drops any table left by an earlier run, so the write check always starts from a database
        // without it.
        admin->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS kvtTestTabelle"));
    }

    void TearDown() override
    {
        // admin may be null or disconnected if SetUp ended early, so both are checked before
        // cleaning up.
        if (admin && admin->Connected()) {
            admin->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS kvtTestTabelle"));
            for (const char *host : {"127.0.0.1", "localhost"})
                admin->ExecSQL(
                    QStringLiteral("DROP USER IF EXISTS '%1'@'%2'").arg(kReader, QLatin1String(host)));
        }
    }

    // A user who may read the test database and nothing else.
    void createReadingUser()
    {
        // The account is created for both host names, so the login works whichever of the two the
        // server sees for the client. Dropping it first lets the test run again after an aborted
        // run. SELECT is the only right granted.
        for (const char *host : {"127.0.0.1", "localhost"}) {
            const QString account = QStringLiteral("'%1'@'%2'").arg(kReader, QLatin1String(host));
            admin->ExecSQL(QStringLiteral("DROP USER IF EXISTS %1").arg(account));
            admin->ExecSQL(QStringLiteral("CREATE USER %1 IDENTIFIED BY '%2'").arg(account, kReaderPassword));
            admin->ExecSQL(QStringLiteral("GRANT SELECT ON `%1`.* TO %2").arg(db.database, account));
        }
    }

    // The options for the test database, without a password.
    QStringList connectCall(const QString &user = QString()) const
    {
        // A non-empty user replaces db.user. The caller adds the password through the environment
        // or a password file.
        return {QStringLiteral("connect"),
                QStringLiteral("--provider"),
                QStringLiteral("MySQL"),
                QStringLiteral("--server"),
                db.host,
                QStringLiteral("--port"),
                QString::number(db.port),
                QStringLiteral("--user"),
                user.isEmpty() ? db.user : user,
                QStringLiteral("--database"),
                db.database};
    }

    static KvtOptions withPassword(const QString &password)
    {
        // Builds on withoutPassword, so the variable is set to exactly the given password.
        KvtOptions options = withoutPassword();
        options.environment.insert(QStringLiteral("KVT_PASSWORD"), password);
        return options;
    }

    static KvtOptions withoutPassword()
    {
        KvtOptions options;
        // Removes KVT_PASSWORD, so the call gets no password from its environment.
        options.environment.remove(QStringLiteral("KVT_PASSWORD"));
        return options;
    }

    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        // The QFile closes when it goes out of scope, so the bytes are on disk before kvt reads
        // them.
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // The password may appear nowhere in what kvt printed.
    void expectNoPassword(const KvtResult &result, const QString &password) const
    {
        // Both output streams are searched, since either one might carry the password.
        EXPECT_FALSE(result.out.contains(password)) << result.out.toStdString();
        EXPECT_FALSE(result.err.contains(password)) << result.err.toStdString();
    }

    kvt::test::MySqlConfig db;
    std::unique_ptr<TUniConnection> admin;
    QTemporaryDir dir;
};

} // namespace

TEST_F(KvtConnect, PrintsWhatTheConnectReachedAsTheLampHintDoes)
{
    const KvtResult text = runKvt(connectCall(), withPassword(db.password));
    ASSERT_TRUE(text.finished);
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    // The ^ and $ anchors allow no extra lines. The host is escaped because it may contain dots.
    // The server version and the login time vary, so only their shape is matched.
    const QRegularExpression expected(
        QStringLiteral("^Verbunden mit %1 \\(Port %2\\)\nServer: MariaDB \\S+\nAnmeldung in \\d+ ms\n"
                       "Datenbank: %3\nBenutzer: %4\nVerschlüsselt \\(TLS\\): nein\n$")
            .arg(QRegularExpression::escape(db.host))
            .arg(db.port)
            .arg(db.database, db.user));
    EXPECT_TRUE(expected.match(text.out).hasMatch()) << text.out.toStdString();
    EXPECT_EQ(text.err, QString());
    expectNoPassword(text, db.password);

    const KvtResult json = runKvt(connectCall() << QStringLiteral("--json"), withPassword(db.password));
    ASSERT_TRUE(json.finished);
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject object = jsonOf(json);
    EXPECT_EQ(object.value(QStringLiteral("connected")), QJsonValue(true));
    EXPECT_EQ(object.value(QStringLiteral("provider")), QJsonValue(QStringLiteral("MySQL")));
    EXPECT_EQ(object.value(QStringLiteral("server")), QJsonValue(db.host));
    EXPECT_EQ(object.value(QStringLiteral("port")), QJsonValue(db.port));
    EXPECT_EQ(object.value(QStringLiteral("user")), QJsonValue(db.user));
    EXPECT_EQ(object.value(QStringLiteral("database")), QJsonValue(db.database));
    EXPECT_TRUE(object.value(QStringLiteral("product")).toString().startsWith(QStringLiteral("MariaDB ")));
    EXPECT_GE(object.value(QStringLiteral("loginMilliseconds")).toInteger(-1), 0);
    EXPECT_EQ(object.value(QStringLiteral("encrypted")), QJsonValue(false));
    // Without --write-check the JSON has no writeCheck key at all.
    EXPECT_FALSE(object.contains(QStringLiteral("writeCheck")));
    expectNoPassword(json, db.password);
}

TEST_F(KvtConnect, TakesTheDataFromAProgramOrALockFile)
{
    // A program carrying the data the dialog stores (no password), written by the library.
    const QString program = dir.filePath(QStringLiteral("verbinto"));
    // A copy of /bin/true is a real program that the trailer can be appended to.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), program));
    const auto stored = TKVTini::CreateFromTEXT(QString(), QString());
    stored->WriteString(kConnection, QStringLiteral("PROVIDERNAME"), QStringLiteral("MySQL"));
    stored->WriteString(kConnection, QStringLiteral("USERNAME"), db.user);
    stored->WriteString(kConnection, QStringLiteral("SERVER"), db.host);
    stored->WriteString(kConnection, QStringLiteral("DATABASE"), db.database);
    stored->WriteInteger(kConnection, QStringLiteral("PORT"), db.port);
    ASSERT_TRUE(kvt::os::appendTrailer(program, kvt::toAnsi(stored->SaveText(false, QString()))));

    // A lock file that holds the password too, enciphered with the default pass phrase.
    const QString lockFile = dir.filePath(QStringLiteral("TVX.CON"));
    // The password is added only after the program's trailer was written, so only the lock file
    // holds it.
    stored->WriteString(kConnection, QStringLiteral("PASSWORD"), db.password);
    stored->Save(TSaveType::stEncryptedText, QString(), lockFile);

    const QString passwordFile = writeFile(QStringLiteral("pw.txt"), db.password.toUtf8() + "\n");
    const QString wrongFile = writeFile(QStringLiteral("wrong.txt"), "falsch\n");
    struct Case
    {
        const char *what;
        QStringList call;
        KvtOptions options;
        int exitCode;
    };
    // A password file overrides the lock file's password, so the wrong one gives a login failure
    // (3). A --database option overrides the stored one, so the unknown database gives 4.
    const Case cases[] = {
        {"program, password from a file",
         {QStringLiteral("--from-exe"), program, QStringLiteral("--password-file"), passwordFile},
         withoutPassword(),
         0},
        {"program, password from the environment",
         {QStringLiteral("--from-exe"), program},
         withPassword(db.password),
         0},
        {"lock file with its own password", {QStringLiteral("--from-file"), lockFile}, withoutPassword(), 0},
        {"a password file beats the lock file's",
         {QStringLiteral("--from-file"), lockFile, QStringLiteral("--password-file"), wrongFile},
         withoutPassword(),
         3},
        {"an option replaces a stored value",
         {QStringLiteral("--from-file"), lockFile, QStringLiteral("--database"),
          QStringLiteral("kvt_gibt_es_nicht")},
         withoutPassword(),
         4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const KvtResult result = runKvt(QStringList{QStringLiteral("connect")} + c.call, c.options);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_TRUE(result.out.startsWith(
                QStringLiteral("Verbunden mit %1 (Port %2)\n").arg(db.host).arg(db.port)))
                << result.out.toStdString();
        }
        expectNoPassword(result, db.password);
    }

    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), fresh));
    // A trailer whose SERVER is empty counts as no stored connection data. That leads to exit code
    // 1 and a message naming the program.
    ASSERT_TRUE(kvt::os::appendTrailer(fresh, kvt::toAnsi(QStringLiteral("[CONNECTION]\r\nSERVER=\r\n"))));
    const KvtResult nothing =
        runKvt({QStringLiteral("connect"), QStringLiteral("--from-exe"), fresh}, withPassword(db.password));
    ASSERT_TRUE(nothing.finished);
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_EQ(
        nothing.err,
        QStringLiteral("kvt: Im Programm \"%1\" sind keine Verbindungsdaten gespeichert.\n").arg(fresh));
}

TEST_F(KvtConnect, EachFailureClassHasItsExitCodeAndHint)
{
    kvt::test::SilentListener silent;
    struct Case
    {
        const char *what;
        QString option;
        QString value;
        QString password;
        int exitCode;
        QString kind;
        QString failureClass;
        QString message; // the beginning of the message
    };
    const QString unreachable = QStringLiteral("Server nicht erreichbar");
    // Each case changes one option or the password and expects its exit code, its failure kind and
    // class, and the start of its message. The silent listener's port is expected to end in a
    // timeout.
    const Case cases[] = {
        {"unknown host", QStringLiteral("--server"), QStringLiteral("nicht!da.invalid"), db.password, 2,
         QStringLiteral("network"), QStringLiteral("host-not-found"), unreachable},
        {"closed port", QStringLiteral("--port"), QString::number(kvt::test::closedLoopbackPort()),
         db.password, 2, QStringLiteral("network"), QStringLiteral("connection-refused"), unreachable},
        {"silent listener", QStringLiteral("--port"), QString::number(silent.port()), db.password, 2,
         QStringLiteral("network"), QStringLiteral("timeout"),
         QStringLiteral("Zeitüberschreitung beim Verbindungsaufbau")},
        {"wrong password", QString(), QString(), QStringLiteral("falsch-9"), 3, QStringLiteral("login"),
         QStringLiteral("login-failed"), QStringLiteral("Anmeldung fehlgeschlagen: ")},
        {"unknown database", QStringLiteral("--database"), QStringLiteral("kvt_gibt_es_nicht"), db.password,
         4, QStringLiteral("database"), QStringLiteral("unknown-database"),
         QStringLiteral("Unbekannte Datenbank: ")},
        {"provider without a client here", QStringLiteral("--provider"), QStringLiteral("Oracle"),
         db.password, 1, QStringLiteral("other"), QStringLiteral("other"),
         QStringLiteral("Für Oracle fehlt der Client")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList call = connectCall();
        // An option already in the call has the value after it replaced. For example, "--port"
        // gets the closed or silent port, and "--provider" MySQL becomes Oracle. Any other option
        // is appended.
        if (!c.option.isEmpty()) {
            const qsizetype at = call.indexOf(c.option);
            if (at >= 0)
                call[at + 1] = c.value;
            else
                call << c.option << c.value;
        }
        // A 1-second timeout keeps the network cases short. With --json the object goes to
        // standard output while the message still goes to standard error.
        call << QStringLiteral("--timeout") << QStringLiteral("1") << QStringLiteral("--json");
        const KvtResult result = runKvt(call, withPassword(c.password));
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("kvt: ") + c.message)) << result.err.toStdString();

        const QJsonObject object = jsonOf(result);
        EXPECT_EQ(object.value(QStringLiteral("connected")), QJsonValue(false));
        const QJsonObject failure = object.value(QStringLiteral("failure")).toObject();
        EXPECT_EQ(failure.value(QStringLiteral("kind")).toString(), c.kind);
        EXPECT_EQ(failure.value(QStringLiteral("class")).toString(), c.failureClass);
        EXPECT_TRUE(failure.value(QStringLiteral("message")).toString().startsWith(c.message));
        const QString hint = failure.value(QStringLiteral("hint")).toString();
        // Exit code 1, the "other" class, has a null hint. Every other class gives a hint starting
        // "Bitte prüfen: " as the last line of standard error.
        if (c.exitCode == 1) {
            EXPECT_TRUE(failure.value(QStringLiteral("hint")).isNull());
        } else {
            // The hint follows the message on a line of its own, as in the dialog.
            EXPECT_TRUE(hint.startsWith(QStringLiteral("Bitte prüfen: "))) << hint.toStdString();
            EXPECT_TRUE(result.err.endsWith(u'\n' + hint + u'\n')) << result.err.toStdString();
        }
        expectNoPassword(result, c.password);
    }
}

TEST_F(KvtConnect, WriteCheckPrintsTheMarksAndExitsWith5WithoutWriteAccess)
{
    createReadingUser();
    // These are the five step names in the order they are printed. The drop step comes first and
    // last.
    const QString routines[] = {
        QStringLiteral("Lösche ggf. vorhande Testtabelle"), QStringLiteral("Tabellenerzeugung"),
        QStringLiteral("Einfügen eines Testeintrages"), QStringLiteral("Abfrage auf Testtabelle"),
        QStringLiteral("Lösche ggf. vorhande Testtabelle")};
    struct Case
    {
        QString user;
        QString password;
        int exitCode;
        QStringList marks;
    };
    // For the reading user the first drop passes and every later step fails, so the exit code is
    // 5.
    const Case cases[] = {
        {db.user, db.password, 0, {"OK", "OK", "OK", "OK", "OK"}},
        {kReader, kReaderPassword, 5, {"OK", "FAILED", "FAILED", "FAILED", "FAILED"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user.toStdString());
        const KvtResult text =
            runKvt(connectCall(c.user) << QStringLiteral("--write-check"), withPassword(c.password));
        ASSERT_TRUE(text.finished);
        EXPECT_EQ(text.exitCode, c.exitCode) << text.err.toStdString();
        // The text output must end with a blank line, the heading, and one "name: mark" line per
        // step.
        QString listed = QStringLiteral("\n\nRechteprüfung:\n");
        for (int i = 0; i < 5; ++i)
            listed += QStringLiteral("%1: %2\n").arg(routines[i], c.marks[i]);
        EXPECT_TRUE(text.out.endsWith(listed)) << text.out.toStdString();
        if (c.exitCode == 0)
            EXPECT_EQ(text.err, QString());
        else
            EXPECT_TRUE(text.err.startsWith(QStringLiteral("kvt: Rechteprüfung fehlgeschlagen: ")))
                << text.err.toStdString();

        const KvtResult json =
            runKvt(connectCall(c.user) << QStringLiteral("--write-check") << QStringLiteral("--json"),
                   withPassword(c.password));
        ASSERT_TRUE(json.finished);
        EXPECT_EQ(json.exitCode, c.exitCode);
        const QJsonObject check = jsonOf(json).value(QStringLiteral("writeCheck")).toObject();
        EXPECT_EQ(check.value(QStringLiteral("passed")), QJsonValue(c.exitCode == 0));
        QStringList marks;
        for (const QJsonValue &step : check.value(QStringLiteral("steps")).toArray())
            marks << step.toObject().value(QStringLiteral("mark")).toString();
        EXPECT_EQ(marks, c.marks);
        // failure is null exactly when the check passed.
        EXPECT_EQ(check.value(QStringLiteral("failure")).isNull(), c.exitCode == 0);
        expectNoPassword(json, c.password);
    }
    // The check with full rights left no test table behind.
    QStringList tables;
    // This runs after both cases. The final drop step of the full-rights run must have removed the
    // table.
    admin->GetTableNames(tables, false, true);
    EXPECT_FALSE(tables.contains(QStringLiteral("kvtTestTabelle")));
}

TEST_F(KvtConnect, PasswordsNeverComeFromTheArguments)
{
    struct Case
    {
        QStringList extra;
        QString message;
    };
    // A password given as an argument, with or without "=", is rejected as an unknown option with
    // exit code 64. Standard input holds "geheim-1\n" but is not a terminal, so it is never read
    // as a password.
    const Case cases[] = {
        {{QStringLiteral("--password=geheim-1")},
         QStringLiteral("kvt: Unbekannte Option \"--password\" für \"kvt connect\".\n")},
        {{QStringLiteral("--password"), QStringLiteral("geheim-1")},
         QStringLiteral("kvt: Unbekannte Option \"--password\" für \"kvt connect\".\n")},
        // Standard input is a pipe here, not a terminal: no prompt, no reading of a password from it.
        {{},
         QStringLiteral("kvt: Es fehlt das Passwort: die Umgebungsvariable KVT_PASSWORD setzen oder "
                        "\"--password-file PFAD\" angeben (an einem Terminal fragt kvt danach).\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extra.join(u' ').toStdString());
        KvtOptions options = withoutPassword();
        options.input = "geheim-1\n";
        const KvtResult result = runKvt(connectCall() + c.extra, options);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 64);
        EXPECT_EQ(result.out, QString());
        EXPECT_EQ(result.err, c.message + QStringLiteral("Hilfe: kvt connect --help\n"));
    }
}

TEST_F(KvtConnect, PromptsForThePasswordOnATerminalWithoutEcho)
{
    // script gives the child a terminal: -q keeps it quiet, -e returns the child's exit code, -c
    // runs the command, and /dev/null discards the typescript.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    KVT_REQUIRE_TOOL(!script.isEmpty(), "script (a terminal for the test)", "bsdutils");
    QStringList quoted;
    // Every word is wrapped in single quotes so the shell that script starts passes it on as a
    // single argument.
    for (const QString &word : connectCall())
        quoted << u'\'' + word + u'\'';
    QProcess terminal;
    QProcessEnvironment environment = KvtOptions::kvtEnvironment();
    environment.remove(QStringLiteral("KVT_PASSWORD"));
    terminal.setProcessEnvironment(environment);
    terminal.start(script, {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-c"),
                            u'\'' + kvt::test::kvtExecutable() + QStringLiteral("' ") + quoted.join(u' '),
                            QStringLiteral("/dev/null")});
    const QByteArray prompt = QStringLiteral("Passwort für %1@%2: ").arg(db.user, db.host).toUtf8();
    QByteArray shown;
    // Reads until the prompt appears or 60 seconds pass without new output.
    while (!shown.contains(prompt) && terminal.waitForReadyRead(60000))
        shown += terminal.readAllStandardOutput();
    ASSERT_TRUE(shown.contains(prompt)) << shown.toStdString();
    terminal.write(db.password.toUtf8() + "\n");
    ASSERT_TRUE(terminal.waitForFinished(60000));
    shown += terminal.readAllStandardOutput();
    EXPECT_EQ(terminal.exitCode(), 0) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Verbunden mit ")) << shown.toStdString();
    // The terminal did not echo the typed password, so it does not appear in anything that was
    // shown.
    EXPECT_FALSE(shown.contains(db.password.toUtf8())) << shown.toStdString();
}
