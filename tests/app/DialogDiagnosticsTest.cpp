// What a connect reached and why not: the lamp's hint and Ctrl+C, each failure of a connect with its
// class and the line on what to check, and giving a hanging connect up.

#include "platform/gui/Application.h"
#include "platform/sql/DriverError.h"
#include "tests/app/DialogFixture.h"
#include "tests/support/SqlTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimer>

namespace kvt::test {
namespace {

using kvt::sql::FailureClass;

// Only red and yellow are checked in these tests.
constexpr TColor red = 255, yellow = 65535;

class DialogDiagnostics : public DialogTest
{
protected:
    // Each test here needs the live database; the macro fills the db member from the test
    // configuration.
    void SetUp() override
    {
        DialogTest::SetUp();
        KVT_REQUIRE_TEST_DATABASE_INTO(db);
    }

    // Like the fixture's typeMariaDb, except that server, port, password and database are chosen
    // per case. The user is always db.user.
    void typeMariaDbWith(TForm_sql_settings &dialog, const QString &server, const QString &port,
                         const QString &password, const QString &database)
    {
        pickProvider(dialog, QStringLiteral("MySQL"));
        typeInputs(dialog, db.user, password, server, port, database);
    }

    // Delivers a key press synchronously to the widget, so the dialog's own key handling runs as
    // it would for a typed key. The text argument carries the character for keys that type.
    static void press(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      const QString &text = QString())
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(widget, &event);
    }

    // Live database settings, filled by SetUp and shared by every test and helper here.
    MySqlConfig db;
};

// Reads the server version over a separate connection first. The dialog's report must be the
// lamp's tooltip and have exactly six lines, in this order.
TEST_F(DialogDiagnostics, TheLampsHintNamesServerVersionLoginTimeDatabaseAndUser)
{
    QString version;
    {
        // The probe lives only inside this block, so it has gone out of scope before the dialog
        // connects.
        const auto probe = mysqlConnection(db);
        probe->Connect();
        QSqlQuery query(probe->database());
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT VERSION()")) && query.next());
        version = query.value(0).toString();
    }
    const auto dialog = openDialog();
    typeMariaDbWith(*dialog, db.host, QString::number(db.port), db.password, db.database);
    dialog->btConnect->Click();
    ASSERT_TRUE(messages.requests().empty()) << messageTexts().join("").toStdString();

    const QString report = dialog->ConnectionReport();
    EXPECT_EQ(dialog->Shape1->toolTip(), report);
    const QStringList lines = report.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 6) << report.toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("Verbunden mit %1 (Port %2)").arg(db.host).arg(db.port));
    EXPECT_EQ(lines.at(1), QStringLiteral("Server: MariaDB ") + version);
    // Only the shape of the login-time line is checked, because the milliseconds change from run
    // to run.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Anmeldung in \\d+ ms$")).match(lines.at(2)).hasMatch())
        << lines.at(2).toStdString();
    EXPECT_EQ(lines.at(3), QStringLiteral("Datenbank: ") + db.database);
    EXPECT_EQ(lines.at(4), QStringLiteral("Benutzer: ") + db.user);
    EXPECT_EQ(lines.at(5), QStringLiteral("Verschlüsselt (TLS): nein"));

    // Ctrl+C, in an input without a selection or anywhere else on the dialog: the hint and the marks
    // of the write check.
    const QString support = report + QStringLiteral("\n\nRechteprüfung:"
                                                    "\nLösche ggf. vorhande Testtabelle: OK"
                                                    "\nTabellenerzeugung: OK"
                                                    "\nEinfügen eines Testeintrages: OK"
                                                    "\nAbfrage auf Testtabelle: OK"
                                                    "\nLösche ggf. vorhande Testtabelle: OK");
    // Without a selection, Ctrl+C copies the report followed by the five write-check marks. This
    // must work from the user-name input and from the dialog itself.
    for (QWidget *target :
         {static_cast<QWidget *>(dialog->edUserName), static_cast<QWidget *>(dialog.get())}) {
        SCOPED_TRACE(target->objectName().toStdString());
        // Clearing first stops an earlier clipboard text from passing the check.
        QGuiApplication::clipboard()->clear();
        press(target, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), support);
    }
    // A selection in an input is copied as usual.
    dialog->edUserName->selectAll();
    // With text selected, the input's normal copy applies and only the user name is copied.
    press(dialog->edUserName, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), db.user);
}

// Provokes one connect failure per FailureClass on a fresh dialog. Each message starts with the
// class text and ": ", contains the driver's text, and ends with the class's check line after a
// newline. It also equals the report; the lamp turns red and Retry is set.
TEST_F(DialogDiagnostics, EachConnectFailureNamesItsClassAndWhatToCheck)
{
    SilentListener silent;
    struct Case
    {
        const char *what;
        QString server;
        int port;
        QString password;
        QString database;
        FailureClass failure;
        const char *driverText;
    };
    const QString port = QString::number(db.port);
    const Case cases[] = {
        // A name the resolver refuses itself: no query leaves the machine.
        {"unknown host name", QStringLiteral("nicht!da.invalid"), db.port, db.password, db.database,
         FailureClass::HostNotFound, "Unknown server host"},
        {"closed port", db.host, closedLoopbackPort(), db.password, db.database,
         FailureClass::ConnectionRefused, "Can't connect to server"},
        {"silent listener", db.host, silent.port(), db.password, db.database, FailureClass::Timeout,
         "Lost connection"},
        {"wrong password", db.host, db.port, QStringLiteral("falsch"), db.database, FailureClass::LoginFailed,
         "Access denied"},
        {"unknown database", db.host, db.port, db.password, QStringLiteral("kvt_gibt_es_nicht"),
         FailureClass::UnknownDatabase, "Unknown database"},
    };
    QStringList hints;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        const auto dialog = openDialog();
        typeMariaDbWith(*dialog, c.server, QString::number(c.port), c.password, c.database);
        dialog->btConnect->Click();
        ASSERT_EQ(messages.requests().size(), 1u);
        const QString message = messages.requests()[0].text;
        const QString hint = kvt::sql::failureCheckHint(c.failure);
        EXPECT_TRUE(message.startsWith(kvt::sql::failureClassText(c.failure) + QLatin1String(": ")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.driverText))) << message.toStdString();
        EXPECT_TRUE(message.endsWith(QLatin1Char('\n') + hint)) << message.toStdString();
        EXPECT_TRUE(hint.startsWith(QStringLiteral("Bitte prüfen: ")));
        EXPECT_EQ(dialog->Shape1->BrushColor(), red);
        EXPECT_EQ(dialog->ConnectionReport(), message);
        EXPECT_TRUE(dialog->Retry());
        hints << hint;
    }
    // If two classes shared a check line, removing duplicates would leave fewer than five hints.
    hints.removeDuplicates();
    EXPECT_EQ(hints.size(), int(std::size(cases))) << "each class has a line of its own";
}

// A connection killed from a second session fails at its next statement with driver code 2006 or
// 2013. That error must carry neither the NoSqlServer class text nor a check line, because it is
// not a failed connect.
TEST_F(DialogDiagnostics, AConnectionLostDuringAStatementIsNoFailedConnect)
{
    const auto connection = mysqlConnection(db);
    connection->Connect();
    QSqlQuery id(connection->database());
    ASSERT_TRUE(id.exec(QStringLiteral("SELECT CONNECTION_ID()")) && id.next());
    const auto admin = mysqlConnection(db);
    admin->Connect();
    // The admin session ends the first session, using the id that session reported for itself.
    admin->ExecSQL(QStringLiteral("KILL CONNECTION %1").arg(id.value(0).toLongLong()));
    try {
        connection->ExecSQL(QStringLiteral("SELECT 1"));
        ADD_FAILURE() << "the killed connection answered";
    } catch (const EUniError &error) {
        EXPECT_TRUE(error.ErrorCode() == 2006 || error.ErrorCode() == 2013) << error.ErrorCode();
        EXPECT_FALSE(error.Message().startsWith(kvt::sql::failureClassText(FailureClass::NoSqlServer)))
            << error.Message().toStdString();
        EXPECT_FALSE(error.Message().contains(QStringLiteral("Bitte prüfen")))
            << error.Message().toStdString();
    }
}

// Hangs a connect on a silent listener and gives it up, once with Esc and once with the close box.
// Afterwards the same dialog must connect normally to the real port.
TEST_F(DialogDiagnostics, AConnectToASilentServerCanBeGivenUpAndTheDialogWorksAfterwards)
{
    struct Way
    {
        const char *what;
        std::function<void(TForm_sql_settings &)> giveUp;
    };
    const Way ways[] = {
        {"Esc", [](TForm_sql_settings &dialog) { press(dialog.edPassword, Qt::Key_Escape); }},
        {"close box", [](TForm_sql_settings &dialog) { dialog.close(); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        messages.clear();
        const auto dialog = openDialog();
        // Shown so that the isVisible check after giving up proves that even the close box left
        // the dialog open.
        dialog->Show();
        auto silent = std::make_unique<SilentListener>();
        // With the write check off, the final successful connect ends yellow rather than running
        // the script.
        dialog->cbWriteCheckAccess->setChecked(false);
        typeMariaDbWith(*dialog, db.host, QString::number(silent->port()), db.password, db.database);

        // While the connect hangs: the lamp is red, the cursor waits, clicks and typing are ignored.
        struct Seen
        {
            bool ran = false;
            TColor lamp = 0;
            bool connecting = false;
            TCursor cursor = TCursor::crDefault;
            size_t messages = 0;
            QString userName;
            bool stillConnecting = false;
        } seen;
        // Fires after 100 ms only if the hanging connect keeps serving events. It records the
        // state, then tries a second connect by click and by Return and types "x"; none of these
        // may change anything. It then gives up.
        QTimer::singleShot(100, dialog.get(), [&] {
            seen.ran = true;
            seen.lamp = dialog->Shape1->BrushColor();
            seen.connecting = dialog->Connecting();
            seen.cursor = Screen().Cursor();
            dialog->btConnect->Click();
            press(dialog->btConnect, Qt::Key_Return);
            press(dialog->edUserName, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            seen.messages = messages.requests().size();
            seen.userName = dialog->edUserName->Text();
            seen.stillConnecting = dialog->Connecting();
            way.giveUp(*dialog);
        });
        dialog->btConnect->Click();

        // If seen.ran is false, the connect blocked the event loop for its whole duration.
        ASSERT_TRUE(seen.ran) << "no events were served during the connect";
        EXPECT_EQ(seen.lamp, red);
        EXPECT_TRUE(seen.connecting);
        EXPECT_EQ(seen.cursor, TCursor::crHourGlass);
        EXPECT_EQ(seen.messages, 0u);
        EXPECT_EQ(seen.userName, db.user);
        EXPECT_TRUE(seen.stillConnecting);

        ASSERT_EQ(messageTexts(), QStringList{QStringLiteral("Verbindungsaufbau abgebrochen.")});
        EXPECT_EQ(messages.requests()[0].kind, kvt::MessageKind::Error);
        // After giving up, the lamp stays red, connecting ends, the connection stays closed and
        // the cursor is back to default.
        EXPECT_EQ(dialog->Shape1->BrushColor(), red);
        EXPECT_FALSE(dialog->Connecting());
        EXPECT_FALSE(dialog->UniConnection_main->Connected());
        EXPECT_EQ(Screen().Cursor(), TCursor::crDefault);
        EXPECT_TRUE(dialog->isVisible());

        // The silent server goes; the dialog connects as before.
        silent.reset();
        messages.clear();
        dialog->edPort->setText(QString::number(db.port));
        dialog->btConnect->Click();
        EXPECT_TRUE(messages.requests().empty()) << messageTexts().join("").toStdString();
        EXPECT_EQ(dialog->Shape1->BrushColor(), yellow);
        EXPECT_TRUE(dialog->UniConnection_main->Connected());
    }
}

} // namespace
} // namespace kvt::test
