// The dialog as designed: components, positions, texts and hints; the lamp's colours on screen;
// the other entry pages; the SQL CE option.

#include "tests/app/DialogFixture.h"

#include <QTimer>

namespace kvt::test {
namespace {

using DialogComponents = DialogTest;

// Checks the designed layout, texts and starting states of the connection dialog right after
// openDialog. Each geometry failure names the widget by its object name, so a failure shows which
// component moved.
TEST_F(DialogComponents, ComponentsSitWhereTheFormPlacesThem)
{
    const auto dialog = openDialog();
    // Pairs a widget with the rectangle (x, y, width, height) it must have inside its parent, so
    // one loop can check every placed component.
    struct Placed
    {
        QWidget *widget;
        QRect geometry;
    };
    const Placed placed[] = {
        {dialog->Panel_sql_settings, {11, 0, 386, 225}},
        {dialog->btConnect, {293, 48, 90, 25}},
        {dialog->pnlEinstellungenSpeichern, {11, 231, 386, 37}},
        {dialog->pnlEinstellungReadOnly, {91, 2, 251, 25}},
        {dialog->Shape1, {288, 15, 17, 17}},
    };
    for (const Placed &p : placed)
        EXPECT_EQ(p.widget->geometry(), p.geometry) << p.widget->objectName().toStdString();
    // Only the top edge of each row is checked. Each input sits 3 pixels above its label, for
    // example lbProvider at 16 and edProvider at 13, and the rows step down by about 35 pixels.
    const std::pair<QWidget *, int> rows[] = {
        {dialog->lbProvider, 16}, {dialog->lbUsername, 50}, {dialog->lbPassword, 85},
        {dialog->lbServer, 120},  {dialog->lbPort, 155},    {dialog->lbDatabase, 190},
        {dialog->edProvider, 13}, {dialog->edUserName, 47}, {dialog->edPassword, 82},
        {dialog->edServer, 117},  {dialog->edPort, 152},    {dialog->edDatabase, 187},
    };
    for (const auto &[widget, top] : rows)
        EXPECT_EQ(widget->y(), top) << widget->objectName().toStdString();
    EXPECT_EQ(dialog->edProvider->x(), 111);
    EXPECT_EQ(dialog->size(), QSize(414, 312));
    EXPECT_EQ(dialog->ToolBar_main->height(), 30);
    EXPECT_TRUE(dialog->lbPort->font().italic());
    EXPECT_TRUE(dialog->btConnect->Default());
    // The provider box cannot be typed into, so the fixture's pickProvider chooses a provider by
    // its index in the list.
    EXPECT_FALSE(dialog->edProvider->isEditable());
    EXPECT_EQ(dialog->edPassword->echoMode(), QLineEdit::Password);

    // Tool button hints and the captions of other components are compared as pairs of actual and
    // expected text. Row 3 of the list view holds the select statement of the write-check script,
    // which is also the fourth statement the SQL Server tests expect.
    const std::pair<QString, QString> hints[] = {
        {dialog->TBexit->Hint(), QStringLiteral("Fenster schließen")},
        {dialog->TBedit->Hint(), QStringLiteral("Eintrag bearbeiten")},
        {dialog->TBcancel->Hint(), QStringLiteral("Änderungen verwerfen")},
        {dialog->TBok->Hint(), QStringLiteral("Eingabe bestätigen")},
        {dialog->cbWriteCheckAccess->Caption(), QStringLiteral("inklusive Rechteprüfung")},
        {dialog->btnEinstellungZurueckSetzen->Caption(), QStringLiteral("&Zurücksetzen")},
        {dialog->Label1->Caption(), QStringLiteral("Verbindungsdaten in dieser Anwendung speichern")},
        {dialog->cxGroupBox1->Caption(), QStringLiteral("Standarduhrzeiten für Verlaufseinträge")},
        {dialog->ListView1->ItemCaption(3), QStringLiteral("select * from [kvtTesttabelle]")},
    };
    for (const auto &[actual, expected] : hints)
        EXPECT_EQ(actual, expected);
    EXPECT_TRUE(dialog->TBcancel->isHidden());
    EXPECT_TRUE(dialog->TBok->isHidden());
    EXPECT_TRUE(dialog->cbWriteCheckAccess->Checked());
    EXPECT_TRUE(dialog->cxCheckBox_mssql_ce->isHidden());
    EXPECT_TRUE(dialog->Memo1->isHidden());
    // This timeout of 5 is the same value as the ConnectionTimeout=5 option that a connect adds in
    // the SQL CE test below.
    EXPECT_EQ(dialog->ADOConnection->ConnectionTimeout(), 5);
    EXPECT_EQ(dialog->UniConnectDialog_main->Retries(), 100);
}

// Grabs the lamp as it is painted and reads its centre pixel, so the check covers the colour
// really drawn and not just the stored brush value.
TEST_F(DialogComponents, TheLampShowsItsColoursInExactRgb)
{
    const auto dialog = openDialog();
    // A TColor holds red in its low byte, then green, then blue. 65535 is 0x00FFFF, which gives
    // red 255 and green 255 (yellow). 32768 is 0x008000, which gives green 128.
    const std::pair<TColor, QColor> colours[] = {{8421504, QColor(128, 128, 128)},
                                                 {255, QColor(255, 0, 0)},
                                                 {65535, QColor(255, 255, 0)},
                                                 {32768, QColor(0, 128, 0)}};
    for (const auto &[value, rgb] : colours) {
        dialog->Shape1->setBrushColor(value);
        const QImage picture = dialog->Shape1->grab().toImage();
        EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), rgb) << value;
    }
}

// Runs each other entry point on a fresh form. A zero-delay timer fires only once the entry is
// serving events. It then records the active page and clicks TBexit, so that the entry call
// returns.
TEST_F(DialogComponents, TheOtherEntriesOpenTheirPagesWithoutTheEditButton)
{
    struct Entry
    {
        // Pointer to the member function that opens this entry's page.
        void (TForm_sql_settings::*open)();
        QString caption;
        // Pointer to the tab-sheet member that the entry must show.
        TTabSheet *TForm_sql_settings::*page;
    };
    const Entry entries[] = {
        {&TForm_sql_settings::setTermineToSQL, QStringLiteral("Umstellung der Termine"),
         &TForm_sql_settings::TabSheet_TermineToSql},
        {&TForm_sql_settings::setCheckUebernahmeDBFs, QStringLiteral("Datenprüfung vor SQL-Umstellung"),
         &TForm_sql_settings::TabSheet_checkUebernahme},
    };
    for (const Entry &entry : entries) {
        // Built with createForm rather than openDialog, so neither the restart handler nor
        // SetEditMode(false) is applied before the entry runs.
        auto dialog = createForm<TForm_sql_settings>(nullptr, program);
        TTabSheet *shown = nullptr;
        // Captures shown and dialog by reference. Both outlive the timer because the entry call
        // below does not return until TBexit has been clicked.
        QTimer::singleShot(0, dialog.get(), [&] {
            shown = dialog->PageControl_main->ActivePage();
            dialog->TBexit->Click();
        });
        ((*dialog).*entry.open)();
        EXPECT_EQ(shown, (*dialog).*entry.page);
        EXPECT_EQ(dialog->Caption(), entry.caption);
        EXPECT_TRUE(dialog->TBedit->isHidden());
        // With the tab bar hidden, the entry's own page is the only one the user can reach.
        EXPECT_TRUE(dialog->PageControl_main->tabBar()->isHidden());
    }
}

// Checking the SQL CE box alone sets a provider-specific option. The connect then adds
// ConnectionTimeout=5 ahead of that option, fails with one message that mentions Compact, turns
// the lamp red (255) and sets Retry.
TEST_F(DialogComponents, TheSqlCeOptionReachesTheConnectAndEndsRed)
{
    const auto dialog = openDialog();
    dialog->cxCheckBox_mssql_ce->setChecked(true);
    // Compared as a list, so order counts: before any connect, the CE option is the only entry.
    EXPECT_EQ(dialog->UniConnection_main->SpecificOptions().toQStringList(),
              QStringList{QStringLiteral("SQL Server.OLEDBProvider=prCompact")});
    typeInputs(*dialog, "sa", "pw", "localhost", "1433", "Praxis");
    dialog->btConnect->Click();
    EXPECT_EQ(dialog->UniConnection_main->SpecificOptions().toQStringList(),
              QStringList({"ConnectionTimeout=5", "SQL Server.OLEDBProvider=prCompact"}));
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_TRUE(messages.requests()[0].text.contains(QLatin1String("Compact")));
    EXPECT_EQ(dialog->Shape1->BrushColor(), 255);
    EXPECT_TRUE(dialog->Retry());
}

TEST_F(DialogComponents, TheBackButtonReturnsToTheConnectionPage)
{
    const auto dialog = openDialog();
    dialog->PageControl_main->setActivePage(dialog->TabSheet1);
    // On TabSheet1, Button3 takes the user back to the connection page.
    dialog->Button3->Click();
    EXPECT_EQ(dialog->PageControl_main->ActivePage(), dialog->TabSheet_sql_connection);
}

} // namespace
} // namespace kvt::test
