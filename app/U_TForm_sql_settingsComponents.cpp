// The components of the connection dialog: names, positions, sizes, texts and hints as the form
// was designed.

#include "app/U_TForm_sql_settings.h"
#include "lib/FormFunk.h"
#include "platform/gui/Controls.h"
#include "platform/sql/UniProvider.h"
#include "platform/sql/WriteCheck.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTime>

namespace {

// Returns a copy of the widget's font, made bold. The italic flag is always applied, so the
// default false also clears italic on a font that had it. The caller still has to pass the result
// to setFont.
QFont boldFont(QWidget *widget, bool italic = false)
{
    QFont font = widget->font();
    font.setBold(true);
    font.setItalic(italic);
    return font;
}

// Every input label sits at x 9 with width 100, so it ends at 109, two pixels before the inputs at
// kInputLeft 111. Its 14-pixel height is centred against the 21-pixel input three pixels above it:
// label 16 + 7 = 23, input 13 + 10.5 = 23.5.
TLabel *createInputLabel(QWidget *parent, const char *name, const QString &caption, int top)
{
    auto *label = new TLabel(parent, QString::fromLatin1(name));
    label->setCaption(caption);
    label->setFont(boldFont(label));
    label->setFontColor(clNavy);
    label->setGeometry(9, top, 100, 14);
    return label;
}

// A check box whose caption wraps onto further lines within the control's width.
class TWordWrapCheckBox : public TCheckBox
{
public:
    using TCheckBox::TCheckBox;

protected:
    // The style's own check box drawing keeps the caption on one line. The text is therefore
    // cleared from the option, only the indicator is drawn by the style, and the caption is drawn
    // separately with word wrap into the contents rectangle.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        const QRect contents = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
        QStyleOptionButton indicator = option;
        indicator.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
        painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, indicator);
        // The pen comes from the Disabled palette group when the box is disabled, so the wrapped
        // caption greys out like a normal caption would.
        painter.setPen(
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        // TextShowMnemonic turns an ampersand in the caption into an underlined access key instead
        // of printing it.
        painter.drawText(contents, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                         text());
    }
    // The whole control rectangle counts as a hit. Clicks on the second wrapped line still toggle
    // the box, even where the style's default hit area would not reach.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

// The dialog's inputs start at the same column and end before the lamp.
constexpr int kInputLeft = 111;
// Inputs end at 111 + 145 = 256, four pixels before the warning button at x 260; the lamp follows
// at x 288.
constexpr int kInputWidth = 145;
// The inputs' tops are 13, 47, 82, 117, 152 and 187, each three pixels above its label's top.
constexpr int kInputHeight = 21;

} // namespace

// Builds the whole form in dependency order. The tab sheets must exist before the page builders
// use them as parents. paintInputs runs only once every page's controls exist. The connect dialog
// needs UniConnection_main already created. bindEvents comes last because it touches controls from
// every page.
void TForm_sql_settings::createComponents()
{
    setObjectName(QStringLiteral("Form_sql_settings"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    // 414 × 312 is the 30-pixel toolbar plus the 282-pixel page control stacked below it.
    setClientSize(414, 312);
    // The designed minimum of the window (430 × 350) less its frame and caption.
    setMinimumSize(414, 312);
    // With CustomizeWindowHint only the listed hints apply. The window therefore gets title,
    // system menu, maximize and close, but no minimize button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

    createToolBar();

    PageControl_main = new TPageControl(this, QStringLiteral("PageControl_main"));
    // The top of 30 matches the toolbar's height; alClient then lets the page control take
    // whatever space remains.
    PageControl_main->setGeometry(0, 30, 414, 282);
    kvt::setAlign(PageControl_main, TAlign::alClient);
    // The tabs are drawn as buttons; they are hidden anyway (pages change by code only).
    PageControl_main->tabBar()->setDrawBase(false);
    TabSheet_sql_connection = new TTabSheet(PageControl_main, QStringLiteral("TabSheet_sql_connection"));
    TabSheet_TermineToSql = new TTabSheet(PageControl_main, QStringLiteral("TabSheet_TermineToSql"));
    TabSheet1 = new TTabSheet(PageControl_main, QStringLiteral("TabSheet1"));
    TabSheet1->setCaption(QStringLiteral("CheckWriteAccess"));
    TabSheet_checkUebernahme = new TTabSheet(PageControl_main, QStringLiteral("TabSheet_checkUebernahme"));
    TabSheet_checkUebernahme->setCaption(QStringLiteral("checkUebernahme"));

    createConnectionPage();
    createOtherPages();
    paintInputs();

    UniConnection_main = new TUniConnection(this);
    UniConnection_main->setName(QStringLiteral("UniConnection_main"));
    // Gives SQL Server connections a five-second timeout, the same value the ADO connection gets
    // below.
    UniConnection_main->SpecificOptions().Add(QStringLiteral("SQL Server.ConnectionTimeout=5"));

    UniConnectDialog_main = new TUniConnectDialog(this);
    UniConnectDialog_main->setObjectName(QStringLiteral("UniConnectDialog_main"));
    UniConnectDialog_main->setProviderLabel(QStringLiteral("Provider"));
    UniConnectDialog_main->setUsernameLabel(QStringLiteral("Anmeldename"));
    UniConnectDialog_main->setPasswordLabel(QStringLiteral("Passwort"));
    UniConnectDialog_main->setServerLabel(QStringLiteral("Server"));
    UniConnectDialog_main->setPortLabel(QStringLiteral("Port"));
    UniConnectDialog_main->setDatabaseLabel(QStringLiteral("Datenbank"));
    UniConnectDialog_main->setCaption(QStringLiteral("Verbindungseinstellungen"));
    UniConnectDialog_main->setConnectButton(QStringLiteral("&Connect"));
    UniConnectDialog_main->setCancelButton(QStringLiteral("Abbrechen"));
    UniConnectDialog_main->setRetries(100);
    // Binds the dialog to UniConnection_main, which is why the connection is created first.
    UniConnectDialog_main->setConnection(UniConnection_main);

    ADOConnection = new TKVTADOConnection(this);
    ADOConnection->setName(QStringLiteral("ADOConnection"));
    ADOConnection->setConnectionTimeout(5);
    ADOConnection->setCursorLocation(TCursorLocation::clUseServer);
    ADOConnection->setLoginPrompt(false);
    ADOConnection->SetPort(0);

    bindEvents();
}

void TForm_sql_settings::createToolBar()
{
    // The toolbar is 30 pixels high, matching the top of the page control; its buttons are 37 ×
    // 28.
    ToolBar_main = new TToolBar(this, QStringLiteral("ToolBar_main"));
    ToolBar_main->setGeometry(0, 0, 414, 30);
    kvt::setAlign(ToolBar_main, TAlign::alTop);
    ToolBar_main->setButtonSize(37, 28);
    ToolBar_main->setShowHint(true);
    // When FormFunkionen is not set yet, the toolbar gets no image list and the buttons show only
    // their hints.
    if (FormFunkionen)
        ToolBar_main->setImages(FormFunkionen->TBimages);

    // Each button takes its image from TBimages by index. Only the visible flag differs between
    // the exit/edit pair and the cancel/ok pair.
    auto addButton = [this](const char *name, int image, const QString &hint, bool visible) {
        auto *button = new TToolButton(ToolBar_main, QString::fromLatin1(name));
        button->setImageIndex(image);
        button->setHint(hint);
        button->setVisible(visible);
        return button;
    };
    TBexit = addButton("TBexit", 0, QStringLiteral("Fenster schließen"), true);
    TBedit = addButton("TBedit", 5, QStringLiteral("Eintrag bearbeiten"), true);
    // Cancel and OK start hidden, while Exit and Edit start visible.
    TBcancel = addButton("TBcancel", 6, QStringLiteral("Änderungen verwerfen"), false);
    TBok = addButton("TBok", 10, QStringLiteral("Eingabe bestätigen"), false);
    // Runs once, after all four buttons have been added.
    ToolBar_main->arrangeButtons();

    // The read-only notice covers x 91 to 342 inside the toolbar. It starts hidden;
    // loadStoredSettings shows it when the lock file names a SERVER.
    pnlEinstellungReadOnly = new TPanel(ToolBar_main, QStringLiteral("pnlEinstellungReadOnly"));
    pnlEinstellungReadOnly->setBevelOuter(TBevelCut::bvNone);
    pnlEinstellungReadOnly->setGeometry(91, 2, 251, 25);
    pnlEinstellungReadOnly->setVisible(false);
    lbl_EinstellungReadonly = new TLabel(pnlEinstellungReadOnly, QStringLiteral("lbl_EinstellungReadonly"));
    lbl_EinstellungReadonly->setCaption(QStringLiteral("Einstellungen nur über TERAVO änderbar"));
    lbl_EinstellungReadonly->setFont(boldFont(lbl_EinstellungReadonly));
    lbl_EinstellungReadonly->setGeometry(6, 6, 245, 14);
}

void TForm_sql_settings::createConnectionPage()
{
    Panel_sql_settings = new TPanel(TabSheet_sql_connection, QStringLiteral("Panel_sql_settings"));
    Panel_sql_settings->setGeometry(11, 0, 386, 225);
    Panel_sql_settings->setBevelInner(TBevelCut::bvRaised);
    Panel_sql_settings->setBevelOuter(TBevelCut::bvLowered);

    // The label helper takes a plain QWidget parent, so the panel is passed through this pointer.
    QWidget *panel = Panel_sql_settings;
    lbProvider = createInputLabel(panel, "lbProvider", QStringLiteral("Provider"), 16);
    lbUsername = createInputLabel(panel, "lbUsername", QStringLiteral("Username"), 50);
    lbPassword = createInputLabel(panel, "lbPassword", QStringLiteral("Password"), 85);
    lbServer = createInputLabel(panel, "lbServer", QStringLiteral("Server"), 120);
    lbPort = createInputLabel(panel, "lbPort", QStringLiteral("Port"), 155);
    // Port is the only label in bold italic; this replaces the plain bold font the helper set.
    lbPort->setFont(boldFont(lbPort, true));
    lbDatabase = createInputLabel(panel, "lbDatabase", QStringLiteral("Database"), 190);

    edProvider = new TComboBox(panel, QStringLiteral("edProvider"), TComboBoxStyle::csOwnerDrawFixed);
    edProvider->setGeometry(kInputLeft, 13, kInputWidth, kInputHeight);
    edProvider->setMaxVisibleItems(10);
    edUserName = new TEdit(panel, QStringLiteral("edUserName"));
    edUserName->setGeometry(kInputLeft, 47, kInputWidth, kInputHeight);
    edPassword = new TEdit(panel, QStringLiteral("edPassword"));
    edPassword->setGeometry(kInputLeft, 82, kInputWidth, kInputHeight);
    edPassword->setEchoMode(QLineEdit::Password);
    edPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    edServer = new TComboBox(panel, QStringLiteral("edServer"), TComboBoxStyle::csDropDown);
    edServer->setGeometry(kInputLeft, 117, kInputWidth, kInputHeight);
    edServer->setMaxVisibleItems(10);
    edPort = new TEdit(panel, QStringLiteral("edPort"));
    edPort->setGeometry(kInputLeft, 152, kInputWidth, kInputHeight);
    edDatabase = new TComboBox(panel, QStringLiteral("edDatabase"), TComboBoxStyle::csDropDown);
    edDatabase->setGeometry(kInputLeft, 187, kInputWidth, kInputHeight);
    edDatabase->setMaxVisibleItems(10);
    // Tab order: provider, user, password, server, database, port.
    setTabOrder(edProvider, edUserName);
    setTabOrder(edUserName, edPassword);
    setTabOrder(edPassword, edServer);
    setTabOrder(edServer, edDatabase);
    setTabOrder(edDatabase, edPort);

    // The warning button sits right of the provider box and left of the lamp. NoFocus keeps it out
    // of the tab chain.
    KVTJvImgBtn_warnung = new TKVTJvImgBtn(panel, QStringLiteral("KVTJvImgBtn_warnung"));
    KVTJvImgBtn_warnung->setGeometry(260, 12, 22, 22);
    if (FormFunkionen)
        KVTJvImgBtn_warnung->setImages(FormFunkionen->ImageList_small);
    KVTJvImgBtn_warnung->setImageIndex(3);
    KVTJvImgBtn_warnung->setFlat(true);
    KVTJvImgBtn_warnung->setToolTip(QStringLiteral("Für TERAVO-SQL wird der SQL Server benötigt"));
    KVTJvImgBtn_warnung->setFocusPolicy(Qt::NoFocus);
    KVTJvImgBtn_warnung->setVisible(false);

    Shape1 = new TShape(panel, QStringLiteral("Shape1"));
    Shape1->setShape(TShapeType::stCircle);
    Shape1->setGeometry(288, 15, 17, 17);
    // The lamp starts grey. CheckWriteAccess turns it green, and a connect attempt leaves it
    // yellow or red.
    Shape1->setBrushColor(kLampGrey);

    lblAnzahlTabellen = new TLabel(panel, QStringLiteral("lblAnzahlTabellen"));
    lblAnzahlTabellen->setCaption(QStringLiteral("(XXX Tabellen)"));
    // Placed at y 209, just below the database input, which ends at 187 + 21 = 208.
    lblAnzahlTabellen->setGeometry(kInputLeft, 209, kInputWidth, 14);
    lblAnzahlTabellen->setVisible(false);

    // The wrapping check box from above. Its 100 × 30 size leaves room for the caption on two
    // lines, and it starts checked.
    cbWriteCheckAccess = new TWordWrapCheckBox(panel, QStringLiteral("cbWriteCheckAccess"));
    cbWriteCheckAccess->setCaption(QStringLiteral("inklusive Rechteprüfung"));
    cbWriteCheckAccess->setWordWrap(true);
    cbWriteCheckAccess->setChecked(true);
    cbWriteCheckAccess->setGeometry(282, 80, 100, 30);

    cxCheckBox_mssql_ce = new TCheckEditor(panel, QStringLiteral("cxCheckBox_mssql_ce"));
    cxCheckBox_mssql_ce->setCaption(QStringLiteral("SQL CE"));
    cxCheckBox_mssql_ce->setToolTip(QStringLiteral("Microsoft SQL Server Compact Edition"));
    cxCheckBox_mssql_ce->setGeometry(262, 154, 80, 17);
    cxCheckBox_mssql_ce->setVisible(false);

    Memo1 = new TMemo(panel, QStringLiteral("Memo1"));
    Memo1->setGeometry(262, 110, 110, 40);
    Memo1->setVisible(false);

    // Parented to the tab sheet rather than the panel, so its coordinates are sheet coordinates.
    // At x 293 it lies over the panel's right part, and raise keeps it drawn above the panel.
    btConnect = new TBitBtn(TabSheet_sql_connection, QStringLiteral("btConnect"));
    btConnect->setCaption(QStringLiteral("&Connect"));
    btConnect->setFont(boldFont(btConnect));
    btConnect->setGeometry(293, 48, 90, 25);
    // As the default button it is the one Enter triggers.
    btConnect->setDefault(true);
    btConnect->raise();

    pnlEinstellungenSpeichern =
        new TPanel(TabSheet_sql_connection, QStringLiteral("pnlEinstellungenSpeichern"));
    // Starts at y 231, six pixels below the settings panel, which ends at 0 + 225 = 225.
    pnlEinstellungenSpeichern->setGeometry(11, 231, 386, 37);
    pnlEinstellungenSpeichern->setVisible(false);
    Label1 = new TLabel(pnlEinstellungenSpeichern, QStringLiteral("Label1"));
    Label1->setCaption(QStringLiteral("Verbindungsdaten in dieser Anwendung speichern"));
    Label1->setFont(boldFont(Label1));
    Label1->setFontColor(clMaroon);
    Label1->setWordWrap(true);
    Label1->setGeometry(8, 4, 190, 29);
    btnEinstellungMerken = new TButton(pnlEinstellungenSpeichern, QStringLiteral("btnEinstellungMerken"));
    btnEinstellungMerken->setCaption(QStringLiteral("&Speichern"));
    btnEinstellungMerken->setGeometry(206, 6, 84, 25);
    // Saving starts disabled. Resetting is enabled or disabled later by loadStoredSettings,
    // depending on whether the stored text names a SERVER.
    btnEinstellungMerken->setEnabled(false);
    btnEinstellungZurueckSetzen =
        new TButton(pnlEinstellungenSpeichern, QStringLiteral("btnEinstellungZurueckSetzen"));
    btnEinstellungZurueckSetzen->setCaption(QStringLiteral("&Zurücksetzen"));
    btnEinstellungZurueckSetzen->setGeometry(294, 6, 84, 25);
}

void TForm_sql_settings::createOtherPages()
{
    btnUmstellungStarten = new TButton(TabSheet_TermineToSql, QStringLiteral("btnUmstellungStarten"));
    btnUmstellungStarten->setCaption(QStringLiteral("Umstellung starten"));
    btnUmstellungStarten->setGeometry(11, 120, 130, 25);
    cxGroupBox1 = new TGroupBoxEditor(TabSheet_TermineToSql, QStringLiteral("cxGroupBox1"));
    cxGroupBox1->setCaption(QStringLiteral("Standarduhrzeiten für Verlaufseinträge"));
    cxGroupBox1->setGeometry(11, 8, 386, 100);
    cxLabel1 = new TLabelEditor(cxGroupBox1, QStringLiteral("cxLabel1"));
    cxLabel1->setCaption(QStringLiteral("Beginnt um"));
    cxLabel1->setGeometry(12, 28, 80, 17);
    cxLabel2 = new TLabelEditor(cxGroupBox1, QStringLiteral("cxLabel2"));
    cxLabel2->setCaption(QStringLiteral("Endet um"));
    cxLabel2->setGeometry(12, 60, 80, 17);
    cxTimeEdit_datvon = new TTimeEditor(cxGroupBox1, QStringLiteral("cxTimeEdit_datvon"));
    cxTimeEdit_datvon->setDisplayFormat(QStringLiteral("HH:mm"));
    // The two time editors default to 08:00 and 16:00 and show only hours and minutes.
    cxTimeEdit_datvon->setTime(QTime(8, 0));
    cxTimeEdit_datvon->setGeometry(100, 26, 70, 21);
    cxTimeEdit_datbis = new TTimeEditor(cxGroupBox1, QStringLiteral("cxTimeEdit_datbis"));
    cxTimeEdit_datbis->setDisplayFormat(QStringLiteral("HH:mm"));
    cxTimeEdit_datbis->setTime(QTime(16, 0));
    cxTimeEdit_datbis->setGeometry(100, 58, 70, 21);

    ListView1 = new TListView(TabSheet1, QStringLiteral("ListView1"));
    ListView1->setGeometry(11, 8, 386, 200);
    ListView1->addColumn(QStringLiteral("SQL"), 2);
    ListView1->addColumn(QStringLiteral("Routine"), 300);
    ListView1->addColumn(QStringLiteral("Erfolgreich"), 70);
    // As designed the rows hold the check written for Microsoft SQL Server; a check replaces them
    // with the steps of the connection's provider.
    const TUniProvider *sqlServer = TUniProviders::GetProvider(QStringLiteral("SQL Server"));
    for (const kvt::sql::WriteCheckStep &step : kvt::sql::writeCheckSteps(*sqlServer, QSqlDatabase()))
        ListView1->addItem(step.statement, {step.routine, kvt::sql::kWriteCheckNotRun});
    Button3 = new TButton(TabSheet1, QStringLiteral("Button3"));
    Button3->setCaption(QStringLiteral("&zurück"));
    Button3->setGeometry(11, 216, 75, 25);

    Button_CheckDBF = new TButton(TabSheet_checkUebernahme, QStringLiteral("Button_CheckDBF"));
    Button_CheckDBF->setCaption(QStringLiteral("Prüfung starten"));
    Button_CheckDBF->setFont(boldFont(Button_CheckDBF));
    Button_CheckDBF->setGeometry(11, 8, 120, 25);
    // A plain QListWidget takes no name in its constructor, so the object name is set separately.
    ListBox_fehler = new QListWidget(TabSheet_checkUebernahme);
    ListBox_fehler->setObjectName(QStringLiteral("ListBox_fehler"));
    ListBox_fehler->setGeometry(11, 40, 386, 170);
    Button_save_fehlerliste =
        new TButton(TabSheet_checkUebernahme, QStringLiteral("Button_save_fehlerliste"));
    Button_save_fehlerliste->setCaption(QStringLiteral("Fehlerliste speichern"));
    Button_save_fehlerliste->setGeometry(11, 216, 130, 25);
    Button_save_fehlerliste->setEnabled(false);
    Label_check_erfolgreich = new TLabel(TabSheet_checkUebernahme, QStringLiteral("Label_check_erfolgreich"));
    Label_check_erfolgreich->setCaption(QStringLiteral("Prüfung erfolgreich"));
    // A copy of the label's bold font enlarged to 20 pixels, used only for the success label.
    QFont large = boldFont(Label_check_erfolgreich);
    large.setPixelSize(20);
    Label_check_erfolgreich->setFont(large);
    Label_check_erfolgreich->setFontColor(clGreen);
    Label_check_erfolgreich->setGeometry(150, 8, 240, 25);
    Label_check_erfolgreich->setVisible(false);
}

// Connects each control's event to its handler through lambdas capturing this. It must run after
// every referenced control exists.
void TForm_sql_settings::bindEvents()
{
    TBexit->setOnClick([this](QObject *sender) { TBexitClick(sender); });
    TBedit->setOnClick([this](QObject *sender) { TBeditClick(sender); });
    TBcancel->setOnClick([this](QObject *sender) { TBcancelClick(sender); });
    TBok->setOnClick([this](QObject *sender) { TBokClick(sender); });
    edProvider->setOnChange([this](QObject *sender) { edProviderChange(sender); });
    // A single handler object shared by all five connection inputs, so any edit to user, password,
    // server, database or port goes through DisConnectOnChange.
    const TNotifyEvent disconnect = [this](QObject *sender) { DisConnectOnChange(sender); };
    edUserName->setOnChange(disconnect);
    edPassword->setOnChange(disconnect);
    edServer->setOnChange(disconnect);
    edDatabase->setOnChange(disconnect);
    edPort->setOnChange(disconnect);
    edServer->setOnDropDown([this](QObject *sender) { edServerDropDown(sender); });
    edDatabase->setOnDropDown([this](QObject *sender) { edDatabaseDropDown(sender); });
    cxCheckBox_mssql_ce->setOnEditValueChanged(
        [this](QObject *sender) { cxCheckBox_mssql_cePropertiesEditValueChanged(sender); });
    btConnect->setOnClick([this](QObject *sender) { btConnectClick(sender); });
    btnEinstellungMerken->setOnClick([this](QObject *sender) { btnEinstellungMerkenClick(sender); });
    // Reset deliberately shares the store handler. That handler stores the connection's values and
    // asks first only when Sender is btnEinstellungMerken. Any other sender writes empty texts and
    // port 0 without asking, then restarts just like storing does.
    btnEinstellungZurueckSetzen->setOnClick([this](QObject *sender) { btnEinstellungMerkenClick(sender); });
    // Ctrl+C in an input without a selection copies the support text (eventFilter).
    for (QLineEdit *input : {static_cast<QLineEdit *>(edUserName), static_cast<QLineEdit *>(edPassword),
                             static_cast<QLineEdit *>(edPort), edServer->lineEdit(), edDatabase->lineEdit()})
        input->installEventFilter(this);
    // The buttons on the remaining pages are bound last; none of them depends on the earlier
    // bindings.
    btnUmstellungStarten->setOnClick([this](QObject *sender) { btnUmstellungStartenClick(sender); });
    Button3->setOnClick([this](QObject *sender) { Button3Click(sender); });
    Button_CheckDBF->setOnClick([this](QObject *sender) { Button_CheckDBFClick(sender); });
    Button_save_fehlerliste->setOnClick([this](QObject *sender) { Button_save_fehlerlisteClick(sender); });
}
