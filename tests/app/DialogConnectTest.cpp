// Connecting from the dialog: required inputs, the port, the real MariaDB, the provider change and
// the drop-down lists.

#include "platform/gui/Application.h"
#include "tests/app/DialogFixture.h"
#include "tests/app/FakeSqlServer.h"

namespace kvt::test {
namespace {

using DialogConnect = DialogTest;

// Lamp colours as TColor values, with red in the low byte. 255 is pure red; 65535 is red plus
// green (yellow); 32768 is green at 128; 8421504 (0x808080) is 128 in every channel (grey).
constexpr TColor grey = 8421504, red = 255, yellow = 65535, green = 32768;

// A password made only of a space and a tab counts as empty. The connect stops with a single
// warning that has only an Ok button. The lamp stays grey instead of turning red as it does for
// the failed connects below.
TEST_F(DialogConnect, AnEmptyRequiredInputStopsWithTheWarning)
{
    const auto dialog = openDialog();
    pickProvider(*dialog, QStringLiteral("MySQL"));
    typeInputs(*dialog, "anna", " \t", "server", "3306", "db"); // blanks count as empty
    dialog->btConnect->Click();
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(messages.requests()[0].kind, kvt::MessageKind::Warning);
    EXPECT_EQ(messages.requests()[0].buttons, kvt::MessageButtons(kvt::MessageButton::Ok));
    EXPECT_EQ(messages.requests()[0].text, QStringLiteral("Notwendige Einstellungen sind unvollständig."));
    EXPECT_EQ(dialog->Shape1->BrushColor(), grey);
}

// The port text must convert to an integer. "abc" fails that conversion, which gives one error
// message with the conversion text and a red lamp. Retry stays false, unlike the driver login
// failure in the next test.
TEST_F(DialogConnect, APortOfLettersEndsWithTheConversionErrorAndARedLamp)
{
    const auto dialog = openDialog();
    pickProvider(*dialog, QStringLiteral("MySQL"));
    typeInputs(*dialog, "anna", "pw", "127.0.0.1", "abc", "db");
    dialog->btConnect->Click();
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("'abc' ist kein gültiger Integerwert")});
    EXPECT_EQ(messages.requests()[0].kind, kvt::MessageKind::Error);
    EXPECT_EQ(dialog->Shape1->BrushColor(), red);
    EXPECT_FALSE(dialog->Retry());
}

// A login refused by the real server sets Retry and leaves storing disabled. Picking a provider
// again refreshes the inputs, which clears Retry.
TEST_F(DialogConnect, AWrongPasswordSetsTheRetryFlagUntilTheFieldsAreRefreshed)
{
    KVT_REQUIRE_TEST_DATABASE(db);
    const auto dialog = openDialog();
    typeMariaDb(*dialog, *db, QStringLiteral("falsch"));
    dialog->btConnect->Click();
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_TRUE(messages.requests()[0].text.contains(QLatin1String("Access denied")))
        << messageTexts().join("").toStdString();
    EXPECT_EQ(dialog->Shape1->BrushColor(), red);
    EXPECT_FALSE(dialog->btnEinstellungMerken->isEnabled());
    EXPECT_TRUE(dialog->Retry());
    pickProvider(*dialog, QStringLiteral("MySQL"));
    EXPECT_FALSE(dialog->Retry());
}

// With the write check off, a successful connect ends yellow with the connection open and storing
// enabled. TBok stays disabled here, while the full-rights SQL Server test sees it enabled at
// green.
TEST_F(DialogConnect, TypingAfterAConnectClosesItGreyAndDisablesStoring)
{
    KVT_REQUIRE_TEST_DATABASE(db);
    const auto dialog = openDialog();
    dialog->cbWriteCheckAccess->setChecked(false);
    typeMariaDb(*dialog, *db, db->password);
    dialog->btConnect->Click();
    EXPECT_EQ(dialog->Shape1->BrushColor(), yellow);
    EXPECT_TRUE(dialog->UniConnection_main->Connected());
    EXPECT_TRUE(dialog->btnEinstellungMerken->isEnabled());
    EXPECT_FALSE(dialog->TBok->isEnabled());

    EXPECT_FALSE(dialog->ConnectionReport().isEmpty());
    // Any change to an input undoes the connect: appending "x" to the user name turns the lamp
    // grey, empties the report, disables storing and closes the connection.
    dialog->edUserName->setText(db->user + QStringLiteral("x"));
    EXPECT_EQ(dialog->Shape1->BrushColor(), grey);
    EXPECT_TRUE(dialog->ConnectionReport().isEmpty());
    EXPECT_FALSE(dialog->btnEinstellungMerken->isEnabled());
    EXPECT_FALSE(dialog->UniConnection_main->Connected());
}

// Every row of the write-check script is marked "-", so none of its five statements ran. The
// table-count label stays hidden.
TEST_F(DialogConnect, WithoutTheWriteCheckMariaDbEndsYellowWithoutTableCount)
{
    KVT_REQUIRE_TEST_DATABASE(db);
    const auto dialog = openDialog();
    dialog->cbWriteCheckAccess->setChecked(false);
    typeMariaDb(*dialog, *db, db->password);
    dialog->btConnect->Click();
    EXPECT_TRUE(messages.requests().empty()) << messageTexts().join("").toStdString();
    EXPECT_EQ(dialog->Shape1->BrushColor(), yellow);
    EXPECT_EQ(marks(*dialog), QStringList({"-", "-", "-", "-", "-"}));
    EXPECT_TRUE(dialog->lblAnzahlTabellen->isHidden());
}

// Fills the database drop-down from the live server. The main connection must then be exactly as
// it was set before: not connected, its database still "vorher", the login prompt on and the
// cursor back to default.
TEST_F(DialogConnect, TheDatabaseListOfMariaDbKeepsTheConnectionAsItWas)
{
    KVT_REQUIRE_TEST_DATABASE(db);
    const auto dialog = openDialog();
    typeMariaDb(*dialog, *db, db->password);
    dialog->UniConnection_main->setDatabase(QStringLiteral("vorher"));
    // Calls the drop-down handler directly, with the database box as sender, instead of opening
    // the popup.
    dialog->edDatabaseDropDown(dialog->edDatabase);
    QStringList items;
    for (int i = 0; i < dialog->edDatabase->count(); ++i)
        items << dialog->edDatabase->itemText(i);
    EXPECT_TRUE(items.contains(db->database));
    // Unlike the SQL Server list further down, the MySQL list keeps system databases.
    EXPECT_TRUE(items.contains(QStringLiteral("mysql"))); // system databases stay for MySQL
    EXPECT_FALSE(dialog->UniConnection_main->Connected());
    EXPECT_EQ(dialog->UniConnection_main->Database(), QStringLiteral("vorher"));
    EXPECT_TRUE(dialog->UniConnection_main->LoginPrompt());
    EXPECT_EQ(Screen().Cursor(), TCursor::crDefault);
}

// The stored settings name SQL Server with user anna. After "getippt" is typed, each provider pick
// puts the stored "anna" back into the input. The warning button shows for every provider except
// SQL Server.
TEST_F(DialogConnect, ProviderChangeShowsTheWarningAndTakesTheConnectionsValues)
{
    writeProgram(trailer(settingsText("SQL Server", "anna", "srv", "praxis", 1433)));
    const auto dialog = openDialog();
    dialog->edUserName->setText(QStringLiteral("getippt"));
    struct Step
    {
        const char *provider;
        bool warning;
    };
    // All steps run on one dialog in order, so each pick starts from the previous provider. The
    // last step goes back to SQL Server and must hide the warning again.
    for (const Step step : {Step{"MySQL", true}, Step{"Oracle", true}, Step{"SQL Server", false}}) {
        SCOPED_TRACE(step.provider);
        pickProvider(*dialog, QString::fromLatin1(step.provider));
        EXPECT_EQ(dialog->KVTJvImgBtn_warnung->isHidden(), !step.warning);
        EXPECT_EQ(dialog->UniConnection_main->ProviderName(), QString::fromLatin1(step.provider));
        EXPECT_EQ(dialog->edUserName->Text(), QStringLiteral("anna"));
        EXPECT_EQ(dialog->edProvider->Text(), QString::fromLatin1(step.provider));
    }
    EXPECT_EQ(dialog->KVTJvImgBtn_warnung->toolTip(),
              QStringLiteral("Für TERAVO-SQL wird der SQL Server benötigt"));
}

// ---- SQL Server through the stand-in ------------------------------------------------------------

class SqlServerDialog : public DialogTest
{
protected:
    // Before each test, FakeSqlServer is installed and reset and given two logins and five
    // databases. Only Praxis holds tables (Patienten and Termine), which yields the "(2 Tabellen)"
    // count.
    void SetUp() override
    {
        DialogTest::SetUp();
        FakeSqlServer::install();
        FakeSqlServer &server = FakeSqlServer::instance();
        server.reset();
        // sa gets both flags set and leser neither. The tests below show leser failing at the
        // CREATE, and sa failing at the insert once mayInsert is cleared.
        server.logins.insert(QStringLiteral("sa"), {QStringLiteral("pw"), true, true});
        server.logins.insert(QStringLiteral("leser"), {QStringLiteral("pw"), false, false});
        // The four system database names are in mixed case, yet the list test below expects all of
        // them to be left out.
        for (const char *name : {"master", "Model", "MSDB", "TempDB", "Praxis"})
            server.tables.insert(QString::fromLatin1(name), {});
        server.tables[QStringLiteral("Praxis")] = QStringList{"Patienten", "Termine"};
    }

    // Connects with password pw on localhost port 1433 to Praxis.
    void connectAs(TForm_sql_settings &dialog, const QString &user)
    {
        typeInputs(dialog, user, "pw", "localhost", "1433", "Praxis");
        dialog.btConnect->Click();
    }
    // Reads the write-check script from the list view's first column, one statement per row.
    static QStringList script(const TForm_sql_settings &dialog)
    {
        QStringList statements;
        for (int row = 0; row < dialog.ListView1->ItemCount(); ++row)
            statements << dialog.ListView1->ItemCaption(row);
        return statements;
    }
};

// With full rights every mark is OK, the lamp turns green, the table count shows and both
// connections are open. FakeSqlServer must have received the version query followed by the five
// statements.
TEST_F(SqlServerDialog, FullRightsEndGreenWithTheTableCount)
{
    const auto dialog = openDialog();
    connectAs(*dialog, "sa");
    EXPECT_TRUE(messages.requests().empty()) << messageTexts().join("").toStdString();
    EXPECT_EQ(dialog->Shape1->BrushColor(), green);
    EXPECT_EQ(marks(*dialog), QStringList({"OK", "OK", "OK", "OK", "OK"}));
    EXPECT_FALSE(dialog->lblAnzahlTabellen->isHidden());
    EXPECT_EQ(dialog->lblAnzahlTabellen->Caption(), QStringLiteral("(2 Tabellen)"));
    EXPECT_TRUE(dialog->TBok->isEnabled());
    EXPECT_TRUE(dialog->ADOConnection->Connected());
    // The drop statement comes both first and last. A run therefore clears any table left by an
    // earlier failed run and also removes its own.
    const QString drop = QStringLiteral("IF EXISTS (SELECT * FROM sys.objects WHERE object_id = "
                                        "OBJECT_ID(N'[dbo].[kvtTestTabelle]') AND type in (N'U')) DROP TABLE "
                                        "[dbo].[kvtTestTabelle]");
    EXPECT_EQ(
        script(*dialog),
        QStringList(
            {drop,
             "CREATE TABLE [kvtTestTabelle]([id] [int] IDENTITY(1,1) NOT NULL,[text] [nvarchar](300) NULL) ",
             "insert into [kvtTestTabelle] (text) values ('Testeintrag');", "select * from [kvtTesttabelle]",
             drop}));
    // After the server's description (the lamp's hint) the five statements, in order.
    QStringList sent{"SELECT @@VERSION"};
    // The CREATE row ends in a space, so the lists only match once each statement is trimmed.
    for (const QString &statement : script(*dialog))
        sent << statement.trimmed(); // as the server reads them
    EXPECT_EQ(FakeSqlServer::instance().executed, sent);
    EXPECT_TRUE(dialog->ConnectionReport().contains(QLatin1String("Microsoft SQL Server 2019")))
        << dialog->ConnectionReport().toStdString();

    // A provider change whose refresh leaves the edits' texts as they are keeps lamp and button.
    pickProvider(*dialog, QStringLiteral("SQL Server"));
    EXPECT_FALSE(dialog->UniConnection_main->Connected());
    EXPECT_EQ(dialog->Shape1->BrushColor(), green);
    EXPECT_TRUE(dialog->btnEinstellungMerken->isEnabled());
}

// When inserts are denied, rows one and two pass and the other three fail. The driver's text is
// shown, the lamp ends yellow, and the test table remains in Praxis.
TEST_F(SqlServerDialog, AFailureAtRowThreeLeavesTheTableForTheNextRunToDrop)
{
    FakeSqlServer &server = FakeSqlServer::instance();
    server.logins[QStringLiteral("sa")].mayInsert = false;
    const auto dialog = openDialog();
    connectAs(*dialog, "sa");
    EXPECT_EQ(marks(*dialog), QStringList({"OK", "OK", "FAILED", "FAILED", "FAILED"}));
    EXPECT_EQ(messageTexts(),
              QStringList{"[FreeTDS][SQL Server]The INSERT permission was denied on the object "
                          "'kvtTestTabelle', database 'Praxis', schema 'dbo'."});
    EXPECT_EQ(dialog->Shape1->BrushColor(), yellow);
    EXPECT_TRUE(dialog->lblAnzahlTabellen->isHidden());
    EXPECT_TRUE(server.tables.value("Praxis").contains("kvtTestTabelle"));

    server.logins[QStringLiteral("sa")].mayInsert = true;
    messages.clear();
    dialog->btConnect->Click();
    EXPECT_EQ(marks(*dialog), QStringList({"OK", "OK", "OK", "OK", "OK"}));
    EXPECT_EQ(dialog->lblAnzahlTabellen->Caption(), QStringLiteral("(2 Tabellen)"));
    // A second connect with inserts allowed drops the leftover table at the leading statement and
    // removes its own at the end, so Praxis again holds only its 2 tables.
    EXPECT_FALSE(server.tables.value("Praxis").contains("kvtTestTabelle"));
}

// leser passes the leading conditional drop, but every statement from the CREATE onward fails. The
// lamp still ends yellow rather than red.
TEST_F(SqlServerDialog, AReadingUserFailsAtTheCreate)
{
    const auto dialog = openDialog();
    connectAs(*dialog, "leser");
    EXPECT_EQ(marks(*dialog), QStringList({"OK", "FAILED", "FAILED", "FAILED", "FAILED"}));
    EXPECT_EQ(messageTexts(),
              QStringList{"[FreeTDS][SQL Server]CREATE TABLE permission denied in database 'Praxis'."});
    EXPECT_EQ(dialog->Shape1->BrushColor(), yellow);
}

// With no database typed, the list is read through master, and all four system databases are
// filtered out, leaving only Praxis. The main connection stays closed.
TEST_F(SqlServerDialog, TheDatabaseListLacksTheSystemDatabases)
{
    const auto dialog = openDialog();
    typeInputs(*dialog, "sa", "pw", "localhost", "1433", "");
    dialog->edDatabaseDropDown(dialog->edDatabase);
    ASSERT_EQ(dialog->edDatabase->count(), 1) << messageTexts().join("").toStdString();
    EXPECT_EQ(dialog->edDatabase->itemText(0), QStringLiteral("Praxis"));
    EXPECT_EQ(FakeSqlServer::instance().lastDatabaseOpened, QStringLiteral("master"));
    EXPECT_FALSE(dialog->UniConnection_main->Connected());
}

// A refused login while the list opens is reported once through the message display. Database,
// login prompt and cursor then return to how they were before.
TEST_F(SqlServerDialog, AFailedDatabaseListRestoresTheConnection)
{
    const auto dialog = openDialog();
    typeInputs(*dialog, "sa", "falsch", "localhost", "1433", "");
    dialog->UniConnection_main->setDatabase(QStringLiteral("vorher"));
    dialog->edDatabase->showPopup(); // the drop-down event runs through the error display
    dialog->edDatabase->hidePopup();
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_TRUE(messages.requests()[0].text.contains(QLatin1String("Login failed")));
    EXPECT_EQ(dialog->UniConnection_main->Database(), QStringLiteral("vorher"));
    EXPECT_TRUE(dialog->UniConnection_main->LoginPrompt());
    EXPECT_EQ(Screen().Cursor(), TCursor::crDefault);
}

} // namespace
} // namespace kvt::test
