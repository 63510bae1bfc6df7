/*
 * A base form whose keyboard actions press buttons by name. The constructor builds one suspended
 * action per row of a table, each with its shortcut and category, and with a handler that tries a
 * list of button names until one can be pressed. InitHotKeys, run on the first show or after
 * RefreshHotKeys, gives the navigation and number actions their shortcuts and enables each action
 * by category, following the switches set by setHotKeyInfo. The registration panel, when one
 * exists, looks lowered while the form is active and raised otherwise.
 */
#include "lib/U_TKVTForm.h"

#include "platform/gui/Application.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/Controls.h"
#include "platform/gui/DataControls.h"
#include "platform/gui/ImageButton.h"
#include "platform/gui/StdCtrls.h"

namespace {

// Actions of this category follow the hotkey switch, those of feldinfoCategory the field-help
// switch; an action without a category, actDisableENTF, is always enabled.
const QString hotkeyCategory = QStringLiteral("hotkey");
const QString feldinfoCategory = QStringLiteral("feldinfo");

// Runs the click handler of a component of the given button class directly (neither its action nor
// a modal result is involved); false when the component is not of that class.
template <typename Button> bool runClickHandlerOf(QWidget *control)
{
    auto *button = dynamic_cast<Button *>(control);
    if (button && button->OnClick())
        button->OnClick()(button);
    // True whenever the class matches, whether or not a handler ran.
    return button != nullptr;
}

void runClickHandler(QWidget *control)
{
    // The first class that matches ends the chain, so a control is clicked at most once; a control
    // of any other class is not clicked.
    runClickHandlerOf<TButton>(control) || runClickHandlerOf<TToolButton>(control) ||
        runClickHandlerOf<TCustomImageButton>(control);
}

} // namespace

TKVTForm::TKVTForm(QWidget *parent) : TForm(parent)
{
    setClientSize(532, 301);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    setColor(clBtnFace);

    // Suspended until the first show: no shortcut works before InitHotKeys.
    ActionList_main = new TActionList(this, TActionListState::asSuspended);
    ActionList_main->setObjectName(QStringLiteral("ActionList_main"));
    struct ActionRow
    {
        // A pointer to the member that receives the action, so one loop fills all the fields.
        TAction *TKVTForm::*field;
        const char *name;
        const QString *category;
        TShortCut shortCut;
        void (TKVTForm::*handler)(QObject *);
    };
    using namespace kvt;
    // actPrev, actNext and actNUM1 to actNUM4 start without a shortcut; InitHotKeys gives them
    // theirs only while hotkeys are on.
    const ActionRow rows[] = {
        {&TKVTForm::actCloseWindow, "actCloseWindow", &hotkeyCategory, TShortCut(scCtrl | 'W'),
         &TKVTForm::actCloseWindowExecute},
        {&TKVTForm::actHelp, "actHelp", &hotkeyCategory, vk::F1, &TKVTForm::actHelpExecute},
        {&TKVTForm::actChangeLook, "actChangeLook", &hotkeyCategory, TShortCut(scCtrl | 'G'),
         &TKVTForm::actChangeLookExecute},
        {&TKVTForm::actDelete, "actDelete", &hotkeyCategory, TShortCut(scCtrl | 'D'),
         &TKVTForm::actDeleteExecute},
        {&TKVTForm::actNew, "actNew", &hotkeyCategory, TShortCut(scCtrl | 'N'), &TKVTForm::actNewExecute},
        {&TKVTForm::actSave, "actSave", &hotkeyCategory, TShortCut(scCtrl | 'S'), &TKVTForm::actSaveExecute},
        {&TKVTForm::actEdit, "actEdit", &hotkeyCategory, TShortCut(scCtrl | 'E'), &TKVTForm::actEditExecute},
        {&TKVTForm::actPrev, "actPrev", &hotkeyCategory, scNone, &TKVTForm::actPrevExecute},
        {&TKVTForm::actNext, "actNext", &hotkeyCategory, scNone, &TKVTForm::actNextExecute},
        {&TKVTForm::actFELDINFO, "actFELDINFO", &feldinfoCategory, TShortCut(scCtrl | scShift | vk::F1),
         &TKVTForm::actFELDINFOExecute},
        {&TKVTForm::actDisableENTF, "actDisableENTF", nullptr, vk::Delete, &TKVTForm::actDisableENTFExecute},
        {&TKVTForm::actNUM1, "actNUM1", &hotkeyCategory, scNone, &TKVTForm::actNUM1Execute},
        {&TKVTForm::actNUM2, "actNUM2", &hotkeyCategory, scNone, &TKVTForm::actNUM2Execute},
        {&TKVTForm::actNUM3, "actNUM3", &hotkeyCategory, scNone, &TKVTForm::actNUM3Execute},
        {&TKVTForm::actNUM4, "actNUM4", &hotkeyCategory, scNone, &TKVTForm::actNUM4Execute},
        {&TKVTForm::actPrint, "actPrint", &hotkeyCategory, TShortCut(scCtrl | 'P'),
         &TKVTForm::actPrintExecute},
        {&TKVTForm::actRefresh, "actRefresh", &hotkeyCategory, TShortCut(vk::F1 + 4),
         &TKVTForm::actRefreshExecute},
        {&TKVTForm::actOnlineHelp, "actOnlineHelp", &hotkeyCategory, TShortCut(vk::F1 + 1),
         &TKVTForm::actOnlineHelpExecute},
    };
    for (const ActionRow &row : rows) {
        auto *action = new TAction(ActionList_main, QString::fromLatin1(row.name));
        // The caption is the action's name, e.g. "actSave".
        action->setCaption(action->Name());
        if (row.category)
            action->setCategory(*row.category);
        action->setShortCut(row.shortCut);
        // The handler is captured per row, so each action calls its own member function on this
        // form.
        action->setOnExecute([this, handler = row.handler](QObject *sender) { (this->*handler)(sender); });
        this->*row.field = action;
    }
}

void TKVTForm::setHotKeyInfo(bool pBlnHotKeyAn, bool pBlnFeldHilfeAn, bool pBlnKompletteFeldInfo)
{
    FblnHotKeyAn = pBlnHotKeyAn;
    FblnFeldHilfeAn = pBlnFeldHilfeAn;
    FblnKompletteFeldInfo = pBlnKompletteFeldInfo;
}

void TKVTForm::FormCreate(QObject *)
{
    // A new form has not set up its actions, so the first FormShow runs InitHotKeys fully.
    mblnActionListAlreadySet = false;
}

void TKVTForm::FormShow(QObject *)
{
    // Every show calls InitHotKeys, but only the first after creation or after RefreshHotKeys
    // changes anything.
    InitHotKeys();
}

void TKVTForm::FormActivate(QObject *)
{
    if (fRegistrationPnl) {
        fRegistrationPnl->setBevelInner(TBevelCut::bvLowered);
        fRegistrationPnl->setBevelOuter(TBevelCut::bvLowered);
    }
}

void TKVTForm::FormDeactivate(QObject *)
{
    if (fRegistrationPnl) {
        fRegistrationPnl->setBevelInner(TBevelCut::bvRaised);
        fRegistrationPnl->setBevelOuter(TBevelCut::bvRaised);
    }
}

void TKVTForm::FormDestroy(QObject *) {}

void TKVTForm::RefreshHotKeys()
{
    // Clearing the flag makes InitHotKeys run again; this is how switches changed by setHotKeyInfo
    // take effect.
    mblnActionListAlreadySet = false;
    InitHotKeys();
}

void TKVTForm::InitHotKeys()
{
    using namespace kvt;
    if (mblnActionListAlreadySet)
        return;
    // Leaves the suspended state of construction: from here on the shortcuts work.
    ActionList_main->setState(TActionListState::asNormal);
    if (FblnHotKeyAn) {
        actPrev->setShortCut(TShortCut(scCtrl | vk::Left));
        actNext->setShortCut(TShortCut(scCtrl | vk::Right));
        TAction *const numActions[] = {actNUM1, actNUM2, actNUM3, actNUM4};
        for (int digit = 1; digit <= 4; ++digit) {
            TAction *action = numActions[digit - 1];
            // Example: for digit 3, actNUM3 gets Ctrl with vk::Numpad0 + 3, and "Strg+3" as
            // secondary shortcut.
            action->setShortCut(TShortCut(scCtrl | (vk::Numpad0 + digit)));
            const QString keyText = QStringLiteral("Strg+%1").arg(digit);
            // The lookup keeps a repeated run after RefreshHotKeys from adding the same secondary
            // shortcut twice.
            if (action->SecondaryShortCuts().IndexOfShortCut(TextToShortCut(keyText)) < 0)
                action->SecondaryShortCuts().Add(keyText);
        }
    }
    // Example: with hotkeys off and field help on, actSave is disabled while actFELDINFO and
    // actDisableENTF are enabled.
    for (int i = 0; i < ActionList_main->ActionCount(); ++i) {
        TAction *action = ActionList_main->Actions(i);
        if (action->Category() == hotkeyCategory)
            action->setEnabled(FblnHotKeyAn);
        else if (action->Category() == feldinfoCategory)
            action->setEnabled(FblnFeldHilfeAn);
        else
            action->setEnabled(true);
    }
    // Set only at the end, so a throw above leaves the flag false and the next show tries again.
    mblnActionListAlreadySet = true;
}

void TKVTForm::UpdateRegisteredPanel(const QString &AText1, const QString &AText2, const QImage *AImage)
{
    // Without a panel from createRegistrationPanel the call does nothing.
    if (!fRegistrationPnl)
        return;
    fRegistrationPnl->setMainInfo(AText1);
    fRegistrationPnl->setAdditionalInfo(AText2);
    // A null image keeps the panel's current image.
    if (AImage)
        fRegistrationPnl->setImage(*AImage);
}

void TKVTForm::RegisterFormInMainMenu(const QString &, const QString &, const QImage &) {}

TRegistrationPanel *TKVTForm::createRegistrationPanel()
{
    // Made once, with this form as parent; later calls return the same panel.
    if (!fRegistrationPnl)
        fRegistrationPnl = new TRegistrationPanel(this);
    return fRegistrationPnl;
}

bool TKVTForm::HandleException(QObject *, const std::exception &)
{
    // The default handles nothing and returns false.
    return false;
}

bool TKVTForm::ClickButtonByName(const QString &name)
{
    bool result = false;
    try {
        auto *control = qobject_cast<QWidget *>(FindComponent(name));
        // A button is pressed only while this form is the screen's active form and the control is
        // enabled and visible along its chain.
        if (!control || Screen().ActiveForm() != this || !kvt::enabledAndVisibleChain(control))
            return false;
        if (!FocusControlTemporarily(control))
            return false;
        // True as soon as focus could be taken, even when no handler runs or the handler throws
        // afterwards.
        result = true;
        runClickHandler(control);
    } catch (...) {
        // A hotkey never reports an error: a button it cannot press is simply not pressed.
    }
    return result;
}

bool TKVTForm::FocusControlTemporarily(QWidget *control)
{
    // The control is focused only to test that it can take focus; focus then goes back to the
    // form's previous active control.
    auto *form = dynamic_cast<TForm *>(control->window());
    QWidget *previous = form ? form->ActiveControl() : nullptr;

    bool focused = false;
    // A button on a tool bar is tested by focusing the tool bar.
    if (auto *toolBar = dynamic_cast<TToolBar *>(control->parentWidget())) {
        kvt::SetFocus(toolBar);
        focused = kvt::Focused(toolBar);
    } else {
        kvt::SetFocus(control);
        focused = kvt::Focused(control);
    }

    if (focused && previous) {
        try {
            kvt::SetFocus(previous);
        } catch (...) {
            // The previous control was disabled meanwhile: its stand-in "<name without the
            // two-letter prefix>_missing" takes the focus, if the form has one.
            try {
                if (form && !previous->isEnabled()) {
                    // Example: a disabled "edName" hands focus to a component named
                    // "Name_missing".
                    const QString standIn = previous->objectName().mid(2) + QStringLiteral("_missing");
                    if (auto *missing = qobject_cast<QWidget *>(form->FindComponent(standIn)))
                        kvt::SetFocus(missing);
                }
            } catch (...) {
            }
        }
    }
    return focused;
}

void TKVTForm::clickFirstOf(std::initializer_list<const char *> names)
{
    // Later names are tried only when an earlier control is missing, hidden, disabled or cannot
    // take focus.
    for (const char *name : names)
        if (ClickButtonByName(QString::fromLatin1(name)))
            return;
}

void TKVTForm::actCloseWindowExecute(QObject *)
{
    clickFirstOf({"ButtonExit", "TBexit"});
}

void TKVTForm::actHelpExecute(QObject *)
{
    clickFirstOf({"ButtonHandbuch", "TBhelp"});
}

void TKVTForm::actRefreshExecute(QObject *)
{
    clickFirstOf({"ButtonRefresh", "TBrefresh"});
}

void TKVTForm::actChangeLookExecute(QObject *)
{
    clickFirstOf({"ButtonChangeLookDB", "TBview"});
}

void TKVTForm::actDeleteExecute(QObject *)
{
    // Example: on a form without ButtonDeleteDB, ButtonDelMarkDB is tried next, then the tool
    // buttons.
    clickFirstOf({"ButtonDeleteDB", "ButtonDelMarkDB", "TBdelete", "TBrecall"});
}

void TKVTForm::actNewExecute(QObject *)
{
    clickFirstOf({"ButtonNewDB", "TBnew"});
}

void TKVTForm::actSaveExecute(QObject *)
{
    clickFirstOf({"ButtonOKDB", "TBok"});
}

void TKVTForm::actEditExecute(QObject *)
{
    // Edit and cancel share one hotkey; whichever of them can be pressed first is pressed.
    clickFirstOf({"ButtonEditDB", "ButtonCancelDB", "TBedit", "TBcancel"});
}

void TKVTForm::actPrintExecute(QObject *)
{
    clickFirstOf({"ButtonPrintDB", "TBprint"});
}

void TKVTForm::actPrevExecute(QObject *)
{
    clickFirstOf({"ButtonPrevDB", "TBprev"});
}

void TKVTForm::actNextExecute(QObject *)
{
    clickFirstOf({"ButtonNextDB", "TBnext"});
}

void TKVTForm::actNUM1Execute(QObject *)
{
    clickFirstOf({"ButtonDokManager", "TBdokman"});
}

void TKVTForm::actNUM2Execute(QObject *)
{
    clickFirstOf({"ButtonTermine", "TBtermin"});
}

void TKVTForm::actNUM3Execute(QObject *)
{
    clickFirstOf({"ButtonPatNotiz", "TBnote"});
}

void TKVTForm::actNUM4Execute(QObject *)
{
    clickFirstOf({"ButtonPatBild", "TBpic"});
}

void TKVTForm::actOnlineHelpExecute(QObject *)
{
    clickFirstOf({"ButtonOnlineHelp", "TBOnlineHelp"});
}

void TKVTForm::actDisableENTFExecute(QObject *)
{
    // The key is passed on only on the active form and only while it has a focused control.
    if (!ActiveControl() || Screen().ActiveForm() != this)
        return;
    QWidget *control = Screen().ActiveControl();
    if (!control)
        return;
    // A data-aware edit or memo must not start an edit by accident: Delete works there only while
    // its data set is being edited already.
    if (dynamic_cast<TDBEdit *>(control) || dynamic_cast<TDBMemo *>(control)) {
        if (!dynamic_cast<TDBControl *>(control)->dataSetEditing())
            return;
    }
    // The Delete key that triggered this action is sent on to the focused control as a key press.
    kvt::sendKeyPressPastShortCuts(control, Qt::Key_Delete);
}
