#pragma once

// Unit of the connection dialog. The dialog keeps the connection data of the last successful
// connect inside the program's own executable, as a trailer:
//
//   offset 0      n bytes   the executable as built, followed by every earlier trailer
//   offset n      m bytes   the settings text in the ANSI code page, without byte-order mark
//   offset n + m  4 bytes   L = m + 4, 32-bit little-endian
//
// Only the last trailer counts. A freshly built executable ends in four zero bytes.
//
// The dialog (TForm_sql_settings): the user picks a provider, enters the connection data and
// connects; the lamp Shape1 shows, and is read back as, the connection state, and its hint what
// was reached (Ctrl+C copies that with the marks of the last write check). While a connect runs
// the dialog keeps painting, shows the wait cursor and takes no input but Esc, which gives the
// attempt up. A lock file TVX.CON (any case of letters) beside the executable that names a server
// makes its data read-only.

#include "lib/KVTADODatabase.h"
#include "lib/U_TKVTForm.h"
#include "lib/kvtCtrls.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/Editors.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/StdCtrls.h"
#include "platform/os/ExecutableStore.h"
#include "platform/sql/ConnectDialog.h"
#include "platform/sql/UniConnection.h"

#include <QByteArray>
#include <QListWidget>
#include <QString>

#include <functional>
#include <memory>

// Reads the text of the last trailer of FileName into Stream. False (Stream unchanged) when the
// file does not exist or cannot be read, is shorter than four bytes, or its last four bytes give a
// length below 4 or larger than the file: all of these mean "no stored settings".
bool LoadTrailer(const QString &FileName, QByteArray &Stream);

// Appends Stream and its length L = size + 4 to FileName. False when the file does not exist or
// the bytes could not be written completely.
bool AppendTrailer(const QString &FileName, const QByteArray &Stream);

// The backup name of an executable: its path without extension followed by "_old.exe".
QString backupExecutableName(const QString &executable);

// Writes text (already encoded) as a new trailer of the executable by the safe store of
// platform/os/ExecutableStore.h: the new program is built beside the old one and renamed over it,
// the old content stays under the backup name. Every failure leaves the program unchanged and raises
// an Exception whose German message names the failed step, says so and ends in "Die
// Verbindungsdaten wurden nicht gespeichert."; a backup that cannot be deleted raises the text
// "Vorherige BAK-Datei konnt nicht gelöscht werden." before anything changes. Starting the new
// program is the caller's business.
void StoreTextInExecutable(const QString &executable, const QByteArray &text,
                           const kvt::os::TrailerStoreSteps &steps = kvt::os::realTrailerStoreSteps());

// ---- The connection dialog --------------------------------------------------------------------

class TKVTini;

// The lamp colours; the dialog reads the lamp back as its connection state.
constexpr TColor kLampGrey = 8421504; // not connected since the last change of an input
constexpr TColor kLampRed = 255;      // connecting, or the connect failed
constexpr TColor kLampYellow = 65535; // connected
constexpr TColor kLampGreen = 32768;  // connected and the write-access check passed

class TForm_sql_settings : public TKVTForm
{
public:
    // executableFileName: the program file that carries the stored settings and beside which the
    // lock file lies; empty means the running program.
    explicit TForm_sql_settings(QWidget *AOwner = nullptr, const QString &executableFileName = QString());
    ~TForm_sql_settings() override;

    // Entry operations: each shows the dialog modally on its page and returns when it was closed.
    void setSQLServerSettings();
    void setTermineToSQL();
    void setCheckUebernahmeDBFs();

    void SetEditMode(bool aEdit);
    virtual void RefreshFields();
    virtual void ConnectFromFields();
    // Runs the write-access check in the dialect of the connection's provider (the rows of
    // ListView1 are replaced by its steps); success turns the lamp green, a failing statement
    // raises.
    void CheckWriteAccess();
    // Writes the text of Memo1 into a fresh copy of the executable and restarts the program.
    void StoreInExecutable();

    // Event handlers.
    void FormCreate(QObject *Sender) override;
    void FormShow(QObject *Sender) override;
    void FormClose(QObject *Sender, TCloseAction &Action);
    void btConnectClick(QObject *Sender);
    void edProviderChange(QObject *Sender);
    void DisConnectOnChange(QObject *Sender);
    void edServerDropDown(QObject *Sender);
    void edDatabaseDropDown(QObject *Sender);
    void cxCheckBox_mssql_cePropertiesEditValueChanged(QObject *Sender);
    void TBexitClick(QObject *Sender);
    void ButtonExitClick(QObject *Sender);
    void TBeditClick(QObject *Sender);
    void TBcancelClick(QObject *Sender);
    void TBokClick(QObject *Sender);
    void Button3Click(QObject *Sender);
    void btnEinstellungMerkenClick(QObject *Sender);
    void btnUmstellungStartenClick(QObject *Sender);
    void Button_CheckDBFClick(QObject *Sender);
    void Button_save_fehlerlisteClick(QObject *Sender);

    // How the program starts itself again after storing; the shell's "open" by default.
    using RestartHandler = std::function<void(const QString &executableFileName)>;
    void setRestartHandler(RestartHandler handler) { FRestart = std::move(handler); }

    const QString &ExecutableFileName() const { return FExecutableFileName; }
    const QString &mstrTVXconFileName() const { return FmstrTVXconFileName; }
    const QString &mstrBAKfileName() const { return FmstrBAKfileName; }
    bool Retry() const { return FRetry; }
    bool Connecting() const { return FConnecting; }
    // What the lamp's hint tells about the last connect, and what Ctrl+C copies: that text and the
    // marks of the last write check.
    QString ConnectionReport() const { return Shape1->toolTip(); }
    QString SupportText() const;
    // The lock file in the executable's folder: the name TVX.CON in any case of letters, the exact
    // name first; empty when there is none.
    QString FindLockFile() const;
    TTabSheet *CurrentPage() const { return mCurrentPage; }

    // Components.
    TToolBar *ToolBar_main;
    TToolButton *TBexit;
    TToolButton *TBedit;
    TToolButton *TBcancel;
    TToolButton *TBok;
    TPanel *pnlEinstellungReadOnly;
    TLabel *lbl_EinstellungReadonly;
    TPageControl *PageControl_main;
    TTabSheet *TabSheet_sql_connection;
    TTabSheet *TabSheet_TermineToSql;
    TTabSheet *TabSheet1;
    TTabSheet *TabSheet_checkUebernahme;
    TPanel *Panel_sql_settings;
    TLabel *lbProvider;
    TLabel *lbUsername;
    TLabel *lbPassword;
    TLabel *lbServer;
    TLabel *lbPort;
    TLabel *lbDatabase;
    TComboBox *edProvider;
    TEdit *edUserName;
    TEdit *edPassword;
    TComboBox *edServer;
    TComboBox *edDatabase;
    TEdit *edPort;
    TShape *Shape1;
    TKVTJvImgBtn *KVTJvImgBtn_warnung;
    TLabel *lblAnzahlTabellen;
    TCheckBox *cbWriteCheckAccess;
    TCheckEditor *cxCheckBox_mssql_ce;
    TMemo *Memo1;
    TBitBtn *btConnect;
    TPanel *pnlEinstellungenSpeichern;
    TLabel *Label1;
    TButton *btnEinstellungMerken;
    TButton *btnEinstellungZurueckSetzen;
    TButton *btnUmstellungStarten;
    TGroupBoxEditor *cxGroupBox1;
    TLabelEditor *cxLabel1;
    TLabelEditor *cxLabel2;
    TTimeEditor *cxTimeEdit_datvon;
    TTimeEditor *cxTimeEdit_datbis;
    TListView *ListView1;
    TButton *Button3;
    TButton *Button_CheckDBF;
    QListWidget *ListBox_fehler;
    TButton *Button_save_fehlerliste;
    TLabel *Label_check_erfolgreich;
    TUniConnection *UniConnection_main;
    TUniConnectDialog *UniConnectDialog_main;
    TKVTADOConnection *ADOConnection;

protected:
    void DoClose(TCloseAction &action) override { FormClose(this, action); }
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createComponents();
    void createToolBar();
    void createConnectionPage();
    void createOtherPages();
    void bindEvents();

    // The load step of SetEditMode(false): the store whose CONNECTION values are applied.
    std::unique_ptr<TKVTini> loadStoredSettings();
    void applyConnectionSettings(const TKVTini &settings);
    void setLamp(TColor color) { Shape1->setBrushColor(color); }
    void setConnectionReport(const QString &text) { Shape1->setToolTip(text); }
    // The connect of the data-access connection, with the dialog kept painting, the wait cursor and
    // Esc giving up; further input is ignored meanwhile.
    void connectWaiting();
    QString describeConnection(qint64 loginMilliseconds) const;
    // The colours of the inputs: background by edit mode; an input disabled on its own looks
    // disabled, one disabled only by the read-only panel keeps its text readable.
    void paintInputs();
    TColor lamp() const { return Shape1->BrushColor(); }
    // Memo1 as the platform's memo text: its lines, each ended by CR LF.
    QString memoText() const;
    void setMemoText(const QString &text);

    TTabSheet *mCurrentPage = nullptr;
    QString FExecutableFileName;
    QString FmstrTVXconFileName;
    QString FmstrBAKfileName;
    bool FRetry = false;
    bool FProviderGot = false;
    bool FConnecting = false;
    TColor FInputColor = clWindow;
    RestartHandler FRestart;
};
