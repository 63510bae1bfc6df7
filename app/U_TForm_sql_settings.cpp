// The connection dialog: editing, connecting, the provider and the drop-down lists.

#include "app/U_TForm_sql_settings.h"

#include "lib/kvtIni.h"
#include "platform/gui/Application.h"
#include "platform/gui/MessageDialog.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/sql/ConnectionReport.h"
#include "platform/sql/UniProvider.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>

namespace {

// The default provider name. It is compared case-insensitively to decide whether the ADO
// connection is opened as well.
const QString kSqlServer = QStringLiteral("SQL Server");
// ConnectFromFields and the compact checkbox handler both add this same option, so the two paths
// build identical specific options.
const QString kCompactOption = QStringLiteral("SQL Server.OLEDBProvider=prCompact");

// The input's own switch, whatever its panel's state (a read-only panel disables all inputs).
bool enabled(const QWidget *input)
{
    // Qt sets WA_ForceDisabled only when setEnabled(false) is called on the widget itself, whereas
    // isEnabled() also turns false under a disabled ancestor. An input inside the disabled
    // Panel_sql_settings therefore still counts as enabled here.
    return !input->testAttribute(Qt::WA_ForceDisabled);
}

// The colours a widget shows while disabled: like enabled ones when only its panel is disabled
// (the values of a lock file stay readable), the style's disabled look when it is switched off
// itself, as the original toolkit draws controls by their own state.
void paintDisabledState(QWidget *widget, bool ownEnabled, TColor background)
{
    // Works on a copy of the widget's palette and sets it back at the end, so only the Disabled
    // colour group is changed.
    QPalette palette = widget->palette();
    const QPalette standard = QApplication::palette(widget);
    // Text, WindowText and ButtonText together cover edits, labels and combo buttons, whichever
    // role a widget draws its text with.
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role,
                         ownEnabled ? palette.color(QPalette::Active, role)
                                    : standard.color(QPalette::Disabled, role));
    // Example: in read mode an input enabled on its own gets cl3DLight behind active-coloured
    // text, while one switched off itself gets clBtnFace behind the style's disabled text.
    const QColor fill = kvt::toQColor(ownEnabled ? background : clBtnFace);
    palette.setColor(QPalette::Disabled, QPalette::Base, fill);
    palette.setColor(QPalette::Disabled, QPalette::Button, fill);
    widget->setPalette(palette);
}

// Events that carry the user's input to a widget.
bool isUserInput(QEvent::Type type)
{
    // Paint, timer and other non-input events are not listed, so eventFilter lets them through and
    // the dialog keeps painting during a connect.
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

} // namespace

// An empty executableFileName falls back to the running program's own file.
TForm_sql_settings::TForm_sql_settings(QWidget *AOwner, const QString &executableFileName)
    : TKVTForm(AOwner),
      FExecutableFileName(executableFileName.isEmpty() ? QCoreApplication::applicationFilePath()
                                                       : executableFileName)
{
    // The components must exist before FormCreate, FormShow or any entry operation touches them.
    createComponents();
}

TForm_sql_settings::~TForm_sql_settings() = default;

// ---- Entry operations -----------------------------------------------------------------------

void TForm_sql_settings::setSQLServerSettings()
{
    // mCurrentPage must be set before ShowModal, because FormShow activates it.
    mCurrentPage = TabSheet_sql_connection;
    // Leaving edit mode loads the stored settings and fills the fields before the dialog appears.
    SetEditMode(false);
    ShowModal();
}

void TForm_sql_settings::setTermineToSQL()
{
    // The edit button belongs only to the connection page.
    TBedit->setVisible(false);
    mCurrentPage = TabSheet_TermineToSql;
    setCaption(QStringLiteral("Umstellung der Termine"));
    ShowModal();
}

void TForm_sql_settings::setCheckUebernahmeDBFs()
{
    mCurrentPage = TabSheet_checkUebernahme;
    TBedit->setVisible(false);
    setCaption(QStringLiteral("Datenprüfung vor SQL-Umstellung"));
    ShowModal();
}

// ---- Form events ------------------------------------------------------------------------------

void TForm_sql_settings::FormCreate(QObject *Sender)
{
    TKVTForm::FormCreate(Sender);
    // The backup name is derived from the executable path, e.g. dir/app.exe gives dir/app_old.exe.
    FmstrBAKfileName = backupExecutableName(FExecutableFileName);
    // A backup left by the last store is no longer needed; one that cannot go stays until later.
    if (QFileInfo::exists(FmstrBAKfileName))
        QFile::remove(FmstrBAKfileName);
    // The exact-case lock file path; FindLockFile also accepts other letter cases.
    FmstrTVXconFileName =
        QFileInfo(FExecutableFileName).absolutePath() + QLatin1Char('/') + QStringLiteral("TVX.CON");
    setCaption(QStringLiteral("Verbinto - Prüfung von Verbindungsdaten"));
    mCurrentPage = TabSheet_sql_connection;
    edProvider->setEnabled(true);
}

void TForm_sql_settings::FormShow(QObject *Sender)
{
    TKVTForm::FormShow(Sender);
    // Every tab is hidden, so the user cannot switch pages; the page comes only from mCurrentPage
    // or Button3.
    for (int i = 0; i < PageControl_main->PageCount(); ++i)
        PageControl_main->Pages(i)->setTabVisible(false);
    PageControl_main->setActivePage(mCurrentPage);
}

void TForm_sql_settings::FormClose(QObject *, TCloseAction &)
{
    // Reached through DoClose, so closing the dialog in any way also drops the data-access
    // connection.
    UniConnection_main->Disconnect();
}

// ---- Edit mode and fields ---------------------------------------------------------------------

void TForm_sql_settings::SetEditMode(bool aEdit)
{
    // Disabling the panel disables all of its inputs, but enabled() still reports each input's own
    // state.
    Panel_sql_settings->setEnabled(aEdit);
    FInputColor = aEdit ? clWindow : cl3DLight;
    paintInputs();
    // Entering edit mode keeps the current field values and connection untouched.
    if (aEdit)
        return;

    // Leaving edit mode drops any connection and reloads the stored settings, so edits that were
    // not stored are replaced.
    if (UniConnection_main->Connected())
        UniConnection_main->Disconnect();
    TBedit->setVisible(false);

    const std::unique_ptr<TKVTini> settings = loadStoredSettings();
    // The store panel is offered only while the read-only notice is hidden.
    pnlEinstellungenSpeichern->setVisible(pnlEinstellungReadOnly->isHidden());
    // No store: the lock file that locked the dialog has gone since; its values stay.
    if (settings)
        applyConnectionSettings(*settings);
    // With no provider stored or applied, SQL Server is used, so the provider list has a
    // selection.
    if (UniConnection_main->ProviderName().isEmpty())
        UniConnection_main->setProviderName(kSqlServer);
    RefreshFields();
}

void TForm_sql_settings::paintInputs()
{
    // children() returns only direct children, so only inputs placed directly on the panel are
    // painted.
    for (QObject *child : Panel_sql_settings->children()) {
        if (auto *edit = dynamic_cast<TEdit *>(child)) {
            edit->setColor(FInputColor);
            paintDisabledState(edit, enabled(edit), FInputColor);
        } else if (auto *combo = dynamic_cast<TComboBox *>(child)) {
            combo->setColor(FInputColor);
            paintDisabledState(combo, enabled(combo), FInputColor);
            // An editable combo's line edit keeps its own palette; it follows the combo's own
            // enabled state.
            if (combo->lineEdit())
                paintDisabledState(combo->lineEdit(), enabled(combo), FInputColor);
        }
    }
    for (TLabel *label : {lbProvider, lbUsername, lbPassword, lbServer, lbPort, lbDatabase})
        paintDisabledState(label, enabled(label), FInputColor);
}

void TForm_sql_settings::applyConnectionSettings(const TKVTini &settings)
{
    // Missing keys give empty strings, and a missing PORT gives 0.
    const QString section = QStringLiteral("CONNECTION");
    auto text = [&](const char *key) {
        return settings.ReadString(section, QString::fromLatin1(key), QString());
    };
    UniConnection_main->setProviderName(text("PROVIDERNAME"));
    UniConnection_main->setUsername(text("USERNAME"));
    UniConnection_main->setPassword(text("PASSWORD"));
    UniConnection_main->setServer(text("SERVER"));
    UniConnection_main->setDatabase(text("DATABASE"));
    UniConnection_main->setPort(settings.ReadInteger(section, QStringLiteral("PORT"), 0));
}

void TForm_sql_settings::RefreshFields()
{
    // Clears the retry mark that a failed connect set for the next attempt.
    FRetry = false;
    TUniConnection &connection = *UniConnection_main;

    // While edProviderChange runs, the list is not rebuilt, so the combo the user just changed
    // keeps its choice.
    if (!FProviderGot) {
        QStringList providers;
        TUniProviders::GetProviderNames(providers);
        edProvider->clear();
        edProvider->addItems(providers);
        // Matching ignores case, e.g. a stored "sql server" selects "SQL Server". With no match
        // the index stays -1 and nothing is selected.
        int selected = -1;
        for (int i = 0; i < providers.size(); ++i) {
            if (providers.at(i).compare(connection.ProviderName(), Qt::CaseInsensitive) == 0) {
                selected = i;
                break;
            }
        }
        edProvider->setItemIndex(selected);
    }

    // The captions come from the connect-dialog component, so they follow its labels.
    lbUsername->setCaption(UniConnectDialog_main->UsernameLabel());
    lbPassword->setCaption(UniConnectDialog_main->PasswordLabel());
    lbServer->setCaption(UniConnectDialog_main->ServerLabel());
    lbPort->setCaption(UniConnectDialog_main->PortLabel());
    lbDatabase->setCaption(UniConnectDialog_main->DatabaseLabel());
    lbProvider->setCaption(UniConnectDialog_main->ProviderLabel());

    // For a known provider the dialog service decides which inputs apply; database and port also
    // need the provider to support them.
    if (TUniUtils::CanGetProvider(connection)) {
        const TUniProvider &provider = TUniUtils::GetProvider(connection);
        const std::unique_ptr<TConnectDialogService> service =
            TUniConnectDialogUtils::GetConnectDialogService(*UniConnectDialog_main);
        edUserName->setEnabled(service->UsernameEnabled());
        edPassword->setEnabled(service->PasswordEnabled());
        edServer->setEnabled(service->ServerEnabled());
        edDatabase->setEnabled(provider.IsDatabaseSupported() && service->DatabaseEnabled());
        edPort->setEnabled(provider.IsPortSupported() && service->PortEnabled());
    } else {
        edUserName->setEnabled(true);
        edPassword->setEnabled(true);
        edServer->setEnabled(true);
        edDatabase->setEnabled(false);
        edPort->setEnabled(false);
    }

    // Setting an edit's text raises its change event; setting a combo box's text does not.
    edUserName->setText(enabled(edUserName) ? connection.Username() : QString());
    // Disabled inputs are blanked, so no stale value shows in a field that does not apply.
    edPassword->setText(enabled(edPassword) ? connection.Password() : QString());
    edServer->setText(enabled(edServer) ? connection.Server() : QString());
    edDatabase->setText(enabled(edDatabase) ? connection.Database() : QString());
    // A port of -1 shows as empty, but 0, e.g. from a store without PORT, shows as "0".
    edPort->setText(enabled(edPort) && connection.Port() != -1 ? QString::number(connection.Port())
                                                               : QString());

    // The labels follow their input's own state, not the panel's.
    lbUsername->setEnabled(enabled(edUserName));
    lbPassword->setEnabled(enabled(edPassword));
    lbServer->setEnabled(enabled(edServer));
    lbPort->setEnabled(enabled(edPort));
    lbDatabase->setEnabled(enabled(edDatabase));
    // Repaint after the enable changes, because paintDisabledState depends on each input's own
    // state.
    paintInputs();
}

// ---- Connecting -------------------------------------------------------------------------------

void TForm_sql_settings::btConnectClick(QObject *)
{
    if (FConnecting)
        return; // the connect under way goes on
    // The table count from an earlier connect is hidden until this attempt reaches green.
    lblAnzahlTabellen->setVisible(false);

    // The port is not required; its input is read only when enabled.
    const std::pair<QWidget *, QString> required[] = {
        {edProvider, edProvider->Text()}, {edUserName, edUserName->Text()}, {edPassword, edPassword->Text()},
        {edServer, edServer->Text()},     {edDatabase, edDatabase->Text()},
    };
    for (const auto &[input, text] : required) {
        // Only inputs enabled on their own are checked, so a provider without a database field
        // needs no database.
        if (enabled(input) && kvt::trimControl(text).isEmpty()) {
            kvt::showMessage({kvt::MessageKind::Warning,
                              QStringLiteral("Notwendige Einstellungen sind unvollständig."), QString(),
                              kvt::MessageButton::Ok, kvt::MessageButton::Ok, false});
            return;
        }
    }

    // A failed connect throws out of here, skipping the write check and the TBok update.
    ConnectFromFields();

    // The write check runs only after a successful connect and only when the checkbox asks for it.
    if (lamp() == kLampYellow && cbWriteCheckAccess->Checked()) {
        CheckWriteAccess();
        // The table count is shown only when CheckWriteAccess turned the lamp green.
        if (lamp() == kLampGreen) {
            QStringList tables;
            UniConnection_main->GetTableNames(tables, false, false);
            lblAnzahlTabellen->setCaption(QStringLiteral("(%1 Tabellen)").arg(tables.size()));
            lblAnzahlTabellen->setVisible(true);
        }
    }
    TBok->setEnabled(lamp() == kLampGreen);
}

void TForm_sql_settings::ConnectFromFields()
{
    TUniConnection &connection = *UniConnection_main;
    connection.Disconnect();
    // Red stays on if the connect throws.
    setLamp(kLampRed);

    connection.setProviderName(edProvider->Text());
    connection.setUsername(edUserName->Text());
    connection.setPassword(edPassword->Text());
    connection.setServer(edServer->Text());
    // Port and database are taken only from enabled inputs; otherwise the connection keeps its
    // earlier values.
    if (enabled(edPort))
        connection.setPort(StrToInt(edPort->Text()));
    if (enabled(edDatabase))
        connection.setDatabase(edDatabase->Text());

    // The options are rebuilt on each connect: a five-second timeout, plus the compact option when
    // its box is ticked.
    connection.SpecificOptions().Clear();
    connection.SpecificOptions().setValues(QStringLiteral("ConnectionTimeout"), QStringLiteral("5"));
    if (cxCheckBox_mssql_ce->Checked())
        connection.SpecificOptions().Add(kCompactOption);

    // Clearing the report means a failure shows only this attempt's message.
    setConnectionReport(QString());
    try {
        QElapsedTimer login;
        login.start();
        connectWaiting();
        // Only the data-access login is timed, not the ADO connect that follows.
        const qint64 loginMilliseconds = login.elapsed();
        // The ADO connection always speaks to SQL Server: for the other providers a correct
        // connection would otherwise end with an SQL Server error.
        if (connection.ProviderName().compare(kSqlServer, Qt::CaseInsensitive) == 0) {
            ADOConnection->SetDatabase(connection.Database());
            ADOConnection->SetPassword(connection.Password());
            ADOConnection->SetPort(connection.Port());
            ADOConnection->SetServer(connection.Server());
            ADOConnection->SetUsername(connection.Username());
            ADOConnection->Connect();
        }
        setLamp(kLampYellow);
        setConnectionReport(describeConnection(loginMilliseconds));
        // The lamp was just set yellow, so this disables TBok until a passed write check turns it
        // green.
        TBok->setEnabled(lamp() == kLampGreen);
        btnEinstellungMerken->setEnabled(true);
    } catch (const std::exception &error) {
        // The retry mark is passed to the next connectServingEvents; RefreshFields clears it.
        if (dynamic_cast<const EUniError *>(&error))
            FRetry = true;
        setConnectionReport(messageOf(error));
        // The exception is rethrown with the lamp still red and the hint holding the error text.
        throw;
    }
}

void TForm_sql_settings::connectWaiting()
{
    // As an RAII guard it removes the filter and clears FConnecting even when the connect throws.
    struct Waiting
    {
        TForm_sql_settings &form;
        explicit Waiting(TForm_sql_settings &f) : form(f)
        {
            form.FConnecting = true;
            // The filter is application-wide, so events for every widget of this window pass
            // through eventFilter.
            qApp->installEventFilter(&form);
        }
        ~Waiting()
        {
            qApp->removeEventFilter(&form);
            form.FConnecting = false;
        }
    } waiting(*this);
    const TScreenCursorGuard cursor(TCursor::crHourGlass);
    // This call serves events while it waits, which is why the re-entry check and the filter are
    // needed.
    UniConnection_main->connectServingEvents(FRetry);
}

QString TForm_sql_settings::describeConnection(qint64 loginMilliseconds) const
{
    return kvt::sql::connectionReport(kvt::sql::connectionFacts(*UniConnection_main, loginMilliseconds));
}

QString TForm_sql_settings::SupportText() const
{
    // Each ListView1 row adds "\n<first>: <second>" from its two sub-items, e.g. sub-items A and B
    // add "\nA: B".
    QString text = ConnectionReport();
    text += QStringLiteral("\n\nRechteprüfung:");
    for (int row = 0; row < ListView1->ItemCount(); ++row)
        text += QStringLiteral("\n%1: %2").arg(ListView1->SubItem(row, 0), ListView1->SubItem(row, 1));
    return text;
}

void TForm_sql_settings::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(SupportText());
        event->accept();
        return;
    }
    TKVTForm::keyPressEvent(event);
}

bool TForm_sql_settings::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    // Only widgets in this dialog's window are blocked; other windows keep working.
    if (FConnecting && widget && widget->window() == this) {
        // While the connect runs only Esc counts: it gives the attempt up. Closing the window does
        // the same, and stays undone.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            UniConnection_main->cancelConnect();
            return true;
        }
        if (event->type() == QEvent::Close && widget == this) {
            event->ignore();
            UniConnection_main->cancelConnect();
            return true;
        }
        // Other user input is accepted and swallowed, so no widget acts on it during the connect.
        if (isUserInput(event->type())) {
            event->accept();
            return true;
        }
    }
    // Ctrl+C in an input without a selection copies the support text, as it does elsewhere.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        // With a selection, the event passes on, so the normal copy of the selected text runs.
        if (auto *edit = qobject_cast<QLineEdit *>(watched); edit && !edit->hasSelectedText()) {
            QGuiApplication::clipboard()->setText(SupportText());
            return true;
        }
    }
    return TKVTForm::eventFilter(watched, event);
}

// ---- Provider and inputs ------------------------------------------------------------------------

void TForm_sql_settings::edProviderChange(QObject *)
{
    // Changing the provider always drops the current connection.
    UniConnection_main->Disconnect();
    // The destructor runs even if RefreshFields throws, so FProviderGot never stays set. The
    // warning shows for every provider other than SQL Server, in any letter case.
    struct ProviderGotGuard
    {
        TForm_sql_settings &form;
        ~ProviderGotGuard()
        {
            form.FProviderGot = false;
            form.KVTJvImgBtn_warnung->setVisible(form.edProvider->Text().toUpper() !=
                                                 QLatin1String("SQL SERVER"));
        }
    } guard{*this};
    // Tells RefreshFields not to rebuild the provider list under the user's choice.
    FProviderGot = true;
    UniConnection_main->setProviderName(edProvider->Text());
    RefreshFields();
}

void TForm_sql_settings::DisConnectOnChange(QObject *)
{
    UniConnection_main->Disconnect();
    // Grey means not connected since the last change; the grey lamp also disables TBok below.
    setLamp(kLampGrey);
    setConnectionReport(QString()); // it told of the connection just closed
    // Connection data can be remembered only after a new successful connect.
    btnEinstellungMerken->setEnabled(false);
    TBok->setEnabled(lamp() == kLampGreen);
}

void TForm_sql_settings::edServerDropDown(QObject *)
{
    QStringList servers;
    UniConnectDialog_main->GetServerList(servers);
    const QString text = edServer->Text();
    // clear() also wipes the typed text, so it is saved first and written back after the refill.
    edServer->clear();
    edServer->addItems(servers);
    edServer->setText(text);
}

void TForm_sql_settings::edDatabaseDropDown(QObject *)
{
    TUniConnection &connection = *UniConnection_main;
    // Without a known provider there is no service to ask, so the list stays as it is.
    if (!TUniUtils::CanGetProvider(connection))
        return;
    const std::unique_ptr<TConnectDialogService> service =
        TUniConnectDialogUtils::GetConnectDialogService(*UniConnectDialog_main);
    // When the service uses a history, the list comes from the stored history instead of the
    // server.
    if (service->UseDatabaseHistory()) {
        QStringList items;
        TUniConnectDialogUtils::LoadDatabaseListFromRegistry(*UniConnectDialog_main, items);
        edDatabase->clear();
        edDatabase->addItems(items);
        return;
    }

    const bool oldLoginPrompt = connection.LoginPrompt();
    const bool wasConnected = connection.Connected();
    const QString oldDatabase = connection.Database();
    // Restores the connection's state, login prompt, database and the cursor on every path.
    struct Restore
    {
        TUniConnection &connection;
        bool loginPrompt;
        bool connected;
        QString database;
        ~Restore()
        {
            try {
                connection.setConnected(connected);
            } catch (...) {
                // Closing never fails; reopening a connection that was open may: it stays closed.
            }
            connection.setLoginPrompt(loginPrompt);
            // Only a closed connection had its database replaced, so only then is it restored; an
            // open one kept its database.
            if (!connected)
                connection.setDatabase(database);
        }
    } restore{connection, oldLoginPrompt, wasConnected, oldDatabase};
    // Captures the current cursor and restores it at scope end, after the wait cursor set below.
    TScreenCursorGuard cursor(Screen().Cursor());

    connection.setUsername(edUserName->Text());
    connection.setPassword(edPassword->Text());
    connection.setServer(edServer->Text());
    if (!connection.Connected())
        connection.setDatabase(service->GetDefaultDatabase());
    if (enabled(edPort))
        connection.setPort(StrToInt(edPort->Text()));

    // Login prompting is off so that listing databases never asks the user; Restore switches it
    // back.
    connection.setLoginPrompt(false);
    Screen().setCursor(TCursor::crSQLWait);

    QStringList names;
    connection.GetDatabaseNames(names);
    // For SQL Server the system databases are removed, each at most once, e.g. [master, Sales,
    // tempdb] becomes [Sales].
    if (connection.ProviderName().toUpper() == QLatin1String("SQL SERVER")) {
        for (const char *systemDatabase : {"master", "model", "msdb", "tempdb"}) {
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (names.at(i).compare(QLatin1String(systemDatabase), Qt::CaseInsensitive) == 0) {
                    names.removeAt(i);
                    break;
                }
            }
        }
    }
    // The typed text is kept across the refill, as in edServerDropDown.
    const QString text = edDatabase->Text();
    edDatabase->clear();
    edDatabase->addItems(names);
    edDatabase->setText(text);
}

void TForm_sql_settings::cxCheckBox_mssql_cePropertiesEditValueChanged(QObject *)
{
    // The options are rebuilt from the box alone; the refresh then updates which inputs apply.
    UniConnection_main->SpecificOptions().Clear();
    if (cxCheckBox_mssql_ce->Checked())
        UniConnection_main->SpecificOptions().Add(kCompactOption);
    RefreshFields();
}

// ---- Buttons --------------------------------------------------------------------------------------

void TForm_sql_settings::TBexitClick(QObject *)
{
    // FormClose runs through DoClose and drops the connection.
    Close();
}

void TForm_sql_settings::ButtonExitClick(QObject *)
{
    Close();
}

void TForm_sql_settings::TBeditClick(QObject *)
{
    SetEditMode(true);
}

void TForm_sql_settings::TBcancelClick(QObject *)
{
    // Cancel leaves edit mode, which reloads the stored settings and discards field edits.
    SetEditMode(false);
}

void TForm_sql_settings::TBokClick(QObject *)
{
    // OK also leaves edit mode, so fields are refilled from the store, or kept when no store is
    // found.
    SetEditMode(false);
}

void TForm_sql_settings::Button3Click(QObject *)
{
    // Returns to the connection page, the only way back since the tabs are hidden.
    PageControl_main->setActivePage(TabSheet_sql_connection);
}

void TForm_sql_settings::btnUmstellungStartenClick(QObject *) {}

void TForm_sql_settings::Button_CheckDBFClick(QObject *) {}

void TForm_sql_settings::Button_save_fehlerlisteClick(QObject *) {}
