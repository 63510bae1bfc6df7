#pragma once

// The base form of every form of the library and the program: the shared hotkeys (buttons of the
// current form pressed by their component names), the field-information hotkey, the Delete-key
// filter for data-aware editors, the header panel and the field-information registry.

#include "platform/gui/ActionList.h"
#include "platform/gui/Editors.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <exception>

// ---- Field information ----------------------------------------------------------------------

struct TFieldInfo
{
    QString TableName;
    QString FieldName;
    QString FieldType; // free text shown as the type, e.g. "Char(30)"
};

// Control (by identity) -> the field it shows. An entry goes away with its control, so a later
// control at the same address never inherits it.
class TFieldInfoDictionary
{
public:
    TFieldInfoDictionary() = default;
    TFieldInfoDictionary(const TFieldInfoDictionary &) = delete;
    TFieldInfoDictionary &operator=(const TFieldInfoDictionary &) = delete;

    // Adds or replaces the entry of a control.
    void AddOrSetValue(const QObject *control, const TFieldInfo &info);
    void Remove(const QObject *control);
    bool ContainsKey(const QObject *control) const { return FEntries.contains(control); }
    bool TryGetValue(const QObject *control, TFieldInfo &info) const;
    int Count() const { return int(FEntries.size()); }
    void Clear();

private:
    QHash<const QObject *, TFieldInfo> FEntries;
};

// The one registry of the process; empty at start.
extern TFieldInfoDictionary FieldInfoDictionary;

// The named part of a control's entry; empty when the control has none.
QString GetFieldInfoTableName(const QObject *control);
QString GetFieldInfoFieldName(const QObject *control);
QString GetFieldInfoFieldType(const QObject *control);

// ---- Header panel -----------------------------------------------------------------------------

// A strip at the top of a form: an optional small image on the left, a main caption and an
// optional additional caption, re-arranged whenever one of them changes.
class TRegistrationPanel : public TPanel
{
public:
    // The panel is placed on Aowner (which owns it); no layout pass runs yet.
    explicit TRegistrationPanel(QWidget *Aowner);

    void setImage(const QImage &image);
    void setMainInfo(const QString &text);
    void setAdditionalInfo(const QString &text);
    int ID() const { return FID; }
    void setID(int id) { FID = id; }

    // Arranges image and captions for the present image and texts.
    void UpdateLayout();

    TImageEditor *imagePart() const { return fImage; }
    TLabelEditor *mainLabel() const { return fMainLbl; }
    TLabelEditor *additionalLabel() const { return fAdditionalLbl; }

private:
    TImageEditor *fImage;
    TLabelEditor *fMainLbl;
    TLabelEditor *fAdditionalLbl;
    int FID = 0;
};

// ---- Base form --------------------------------------------------------------------------------

class TKVTForm : public TForm
{
public:
    explicit TKVTForm(QWidget *parent = nullptr);

    // The three process-wide switches. Forms that already ran their hotkey set-up see new values
    // only after RefreshHotKeys.
    static void setHotKeyInfo(bool pBlnHotKeyAn, bool pBlnFeldHilfeAn, bool pBlnKompletteFeldInfo);
    static bool blnHotKeyAn() { return FblnHotKeyAn; }
    static bool blnFeldHilfeAn() { return FblnFeldHilfeAn; }
    static bool blnKompletteFeldInfo() { return FblnKompletteFeldInfo; }

    // Event handlers; derived forms call the base handler first.
    virtual void FormCreate(QObject *Sender);
    virtual void FormShow(QObject *Sender);
    virtual void FormActivate(QObject *Sender);
    virtual void FormDeactivate(QObject *Sender);
    virtual void FormDestroy(QObject *Sender);

    // Runs the hotkey set-up again, applying changed switches.
    void RefreshHotKeys();
    void InitHotKeys();

    // Fills the header panel (no effect without one); the image only when AImage is given.
    void UpdateRegisteredPanel(const QString &AText1, const QString &AText2, const QImage *AImage);
    void RegisterFormInMainMenu(const QString &AText1, const QString &AText2, const QImage &AImage);
    // Creates the form's header panel (at most one).
    TRegistrationPanel *createRegistrationPanel();

    // For derived forms; the base does not handle anything.
    virtual bool HandleException(QObject *ASender, const std::exception &AException);

    // Presses a visible, enabled button of the active form found by its name; true when it was
    // focused (and, for buttons and tool buttons, its click handler ran). Never raises.
    bool ClickButtonByName(const QString &name);
    // Focuses a control (a tool button through its tool bar) and gives the focus back to the
    // previously focused control; true when the focus was obtained.
    bool FocusControlTemporarily(QWidget *control);

    void actCloseWindowExecute(QObject *Sender);
    void actHelpExecute(QObject *Sender);
    void actRefreshExecute(QObject *Sender);
    void actChangeLookExecute(QObject *Sender);
    void actDeleteExecute(QObject *Sender);
    void actNewExecute(QObject *Sender);
    void actSaveExecute(QObject *Sender);
    void actEditExecute(QObject *Sender);
    void actPrintExecute(QObject *Sender);
    void actPrevExecute(QObject *Sender);
    void actNextExecute(QObject *Sender);
    void actNUM1Execute(QObject *Sender);
    void actNUM2Execute(QObject *Sender);
    void actNUM3Execute(QObject *Sender);
    void actNUM4Execute(QObject *Sender);
    void actOnlineHelpExecute(QObject *Sender);
    void actDisableENTFExecute(QObject *Sender);
    // Shows which database field the focused control of the screen's active form shows (that form
    // need not be this one): the field name, with blnKompletteFeldInfo also table, record and type.
    // Errors of the table or data set (a closed table) are passed on.
    void actFELDINFOExecute(QObject *Sender);

    TActionList *ActionList_main;
    TAction *actCloseWindow;
    TAction *actHelp;
    TAction *actChangeLook;
    TAction *actDelete;
    TAction *actNew;
    TAction *actSave;
    TAction *actEdit;
    TAction *actPrev;
    TAction *actNext;
    TAction *actFELDINFO;
    TAction *actDisableENTF;
    TAction *actNUM1;
    TAction *actNUM2;
    TAction *actNUM3;
    TAction *actNUM4;
    TAction *actPrint;
    TAction *actRefresh;
    TAction *actOnlineHelp;

    bool mblnActionListAlreadySet = false;
    TRegistrationPanel *fRegistrationPnl = nullptr;

protected:
    void DoCreate() override { FormCreate(this); }
    void DoShow() override { FormShow(this); }
    void DoActivate() override { FormActivate(this); }
    void DoDeactivate() override { FormDeactivate(this); }

private:
    // Tries the names in order; stops at the first button pressed.
    void clickFirstOf(std::initializer_list<const char *> names);

    static inline bool FblnHotKeyAn = false;
    static inline bool FblnFeldHilfeAn = true;
    static inline bool FblnKompletteFeldInfo = false;
};
