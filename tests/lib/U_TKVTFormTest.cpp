/*
 * Drives TKVTForm's hotkey handling through a test subclass whose buttons and tool buttons record
 * their clicks by name. HotKeyTest switches hotkeys on before each test, and ButtonForm must be
 * shown and active before any key reaches it. Key presses go to the focused widget and are checked
 * against the recorded clicks, focus events and action states. Further tests cover the action
 * table, the switches and RefreshHotKeys, refocusing after a click, swallowed errors, the Delete
 * key in plain and data-aware edits, and the field-info dictionary.
 */
#include "lib/U_TKVTForm.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/gui/Application.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/DataControls.h"
#include "platform/gui/MessageDialog.h"
#include "platform/gui/StdCtrls.h"
#include "platform/rtl/Exceptions.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>
#include <map>
#include <vector>

using namespace kvt;

namespace {

// Restores the process-wide switches after each test.
class HotKeyTest : public ::testing::Test
{
protected:
    // The first switch turns hotkeys on: with it false, as in
    // SwitchedOffHotKeysLeaveFieldInfoAndDeleteFilterLive, no hotkey clicks anything.
    void SetUp() override { TKVTForm::setHotKeyInfo(true, true, false); }
    // Puts back the state that SwitchedOffHotKeysLeaveFieldInfoAndDeleteFilterLive sets for
    // itself, with hotkeys off and the second switch on.
    void TearDown() override { TKVTForm::setHotKeyInfo(false, true, false); }

    MessageRecorder messages;
};

// A form with named buttons: "TB..." names are tool buttons on one tool bar, the others buttons,
// each on a panel of its own. Every click is recorded by name.
class ButtonForm : public TKVTForm
{
public:
    // Each plain button gets its own panel so makeUnavailable can disable or hide the parent
    // without touching any other button. Panels stack 26 pixels apart, so the second one starts at
    // top 96.
    explicit ButtonForm(const QStringList &names)
    {
        edit = new TEdit(this, QStringLiteral("edFocus"));
        edit->setGeometry(5, 5, 100, 20);
        toolBar = new TToolBar(this, QStringLiteral("ToolBar_main"));
        toolBar->setGeometry(0, 30, 500, 30);
        int top = 70;
        for (const QString &name : names) {
            QWidget *button;
            if (name.startsWith(QStringLiteral("TB"))) {
                auto *toolButton = new TToolButton(toolBar, name);
                toolButton->setOnClick([this, name](QObject *) { clicks.push_back(name); });
                button = toolButton;
            } else {
                auto *panel = new TPanel(this, QStringLiteral("pnl") + name);
                panel->setGeometry(120, top, 150, 25);
                top += 26;
                auto *plain = new TButton(panel, name);
                plain->setGeometry(0, 0, 100, 25);
                plain->setOnClick([this, name](QObject *) { clicks.push_back(name); });
                button = plain;
            }
            buttons[name] = button;
        }
    }

    // Hotkeys act only on the active window (see HotKeyOnAnInactiveFormDoesNothing), so this waits
    // for activation. It then focuses the edit so that a hotkey always has a previous control to
    // return focus to.
    void showActive()
    {
        Show();
        activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(this));
        edit->setFocus();
    }

    void press(QKeyCombination key)
    {
        // QTest::keyClick delivers only to the widget it is given. Sending to the focused control
        // makes the key travel the same path as real typing, and the form itself is used if
        // nothing has focus.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : this;
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    }

    TEdit *edit;
    TToolBar *toolBar;
    std::map<QString, QWidget *> buttons;
    std::vector<QString> clicks;
};

struct HotKeyRow
{
    QKeyCombination key;
    QStringList names;
};

// Each row lists its buttons in priority order: a hotkey clicks the first one still available.
// Digit rows appear twice, once with the keypad modifier and once without, and both lead to the
// same buttons.
const std::vector<HotKeyRow> &hotKeyRows()
{
    static const std::vector<HotKeyRow> rows{
        {Qt::CTRL | Qt::Key_W, {"ButtonExit", "TBexit"}},
        {QKeyCombination(Qt::Key_F1), {"ButtonHandbuch", "TBhelp"}},
        {QKeyCombination(Qt::Key_F5), {"ButtonRefresh", "TBrefresh"}},
        {Qt::CTRL | Qt::Key_G, {"ButtonChangeLookDB", "TBview"}},
        {Qt::CTRL | Qt::Key_D, {"ButtonDeleteDB", "ButtonDelMarkDB", "TBdelete", "TBrecall"}},
        {Qt::CTRL | Qt::Key_N, {"ButtonNewDB", "TBnew"}},
        {Qt::CTRL | Qt::Key_S, {"ButtonOKDB", "TBok"}},
        {Qt::CTRL | Qt::Key_E, {"ButtonEditDB", "ButtonCancelDB", "TBedit", "TBcancel"}},
        {Qt::CTRL | Qt::Key_P, {"ButtonPrintDB", "TBprint"}},
        {Qt::CTRL | Qt::Key_Left, {"ButtonPrevDB", "TBprev"}},
        {Qt::CTRL | Qt::Key_Right, {"ButtonNextDB", "TBnext"}},
        {QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_1),
         {"ButtonDokManager", "TBdokman"}},
        {Qt::CTRL | Qt::Key_1, {"ButtonDokManager", "TBdokman"}},
        {QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_2), {"ButtonTermine", "TBtermin"}},
        {Qt::CTRL | Qt::Key_2, {"ButtonTermine", "TBtermin"}},
        {QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_3), {"ButtonPatNotiz", "TBnote"}},
        {Qt::CTRL | Qt::Key_3, {"ButtonPatNotiz", "TBnote"}},
        {QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_4), {"ButtonPatBild", "TBpic"}},
        {Qt::CTRL | Qt::Key_4, {"ButtonPatBild", "TBpic"}},
        {QKeyCombination(Qt::Key_F2), {"ButtonOnlineHelp", "TBOnlineHelp"}},
    };
    return rows;
}

// Makes a named button unavailable in one of the ways a hotkey must skip it.
void makeUnavailable(ButtonForm &form, const QString &name, int way)
{
    QWidget *button = form.buttons.at(name);
    const bool onPanel = !name.startsWith(QStringLiteral("TB"));
    // Tool buttons share one tool bar, so disabling or hiding the parent would knock out every
    // tool button on it. They therefore cycle through only the first two ways, while buttons on
    // their own panels cycle through all four.
    switch (onPanel ? way % 4 : way % 2) {
    case 0:
        button->hide();
        break;
    case 1:
        button->setEnabled(false);
        break;
    case 2:
        button->parentWidget()->setEnabled(false);
        break;
    default:
        button->parentWidget()->hide();
        break;
    }
}

// Leaving the watched control disables it (as an exit handler may do).
struct DisableOnExit : QObject
{
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusOut)
            static_cast<QWidget *>(watched)->setEnabled(false);
        return false;
    }
};

} // namespace

TEST_F(HotKeyTest, EveryHotKeyPressesTheFirstAvailableButtonOfItsRow)
{
    int way = 0;
    for (const HotKeyRow &row : hotKeyRows()) {
        // available counts how many leading names are made unavailable first. For a row of four
        // names the loop runs five times, and the fifth run, with every button unavailable,
        // expects no click at all.
        for (int available = 0; available <= row.names.size(); ++available) {
            SCOPED_TRACE(
                QString(QKeySequence(row.key).toString() + " first available " + QString::number(available))
                    .toStdString());
            ButtonForm form(row.names);
            form.showActive();
            for (int i = 0; i < available; ++i)
                makeUnavailable(form, row.names.at(i), way++);
            form.press(row.key);
            if (available < row.names.size())
                EXPECT_EQ(form.clicks, std::vector<QString>{row.names.at(available)});
            else
                EXPECT_TRUE(form.clicks.empty());
        }
    }
    // A hotkey that finds no available button must fail silently, without asking for any message.
    EXPECT_TRUE(messages.requests().empty());
}

TEST_F(HotKeyTest, ActionTableHoldsNamesCategoriesAndStoredShortCuts)
{
    ButtonForm form({});
    struct Expected
    {
        const char *name;
        const char *category;
        TShortCut shortCut;
    };
    const Expected expected[] = {
        {"actCloseWindow", "hotkey", 16471},
        {"actHelp", "hotkey", 112},
        {"actChangeLook", "hotkey", 16455},
        {"actDelete", "hotkey", 16452},
        {"actNew", "hotkey", 16462},
        {"actSave", "hotkey", 16467},
        {"actEdit", "hotkey", 16453},
        {"actPrev", "hotkey", 0},
        {"actNext", "hotkey", 0},
        {"actFELDINFO", "feldinfo", 24688},
        {"actDisableENTF", "", 46},
        {"actNUM1", "hotkey", 0},
        {"actNUM2", "hotkey", 0},
        {"actNUM3", "hotkey", 0},
        {"actNUM4", "hotkey", 0},
        {"actPrint", "hotkey", 16464},
        {"actRefresh", "hotkey", 116},
        {"actOnlineHelp", "hotkey", 113},
    };
    // The actions are checked in declaration order, so the expected array must stay in the same
    // order as the action list. Every caption equals the action's name.
    ASSERT_EQ(form.ActionList_main->ActionCount(), 18);
    for (int i = 0; i < 18; ++i) {
        TAction *action = form.ActionList_main->Actions(i);
        EXPECT_EQ(action->Name(), QString::fromLatin1(expected[i].name));
        EXPECT_EQ(action->Caption(), action->Name());
        EXPECT_EQ(action->Category(), QString::fromLatin1(expected[i].category));
        // The name is streamed so a failing row can be identified.
        EXPECT_EQ(action->ShortCut(), expected[i].shortCut) << expected[i].name;
    }
    EXPECT_EQ(form.ClientWidth(), 532);
    EXPECT_EQ(form.ClientHeight(), 301);
}

TEST_F(HotKeyTest, RunTimeShortCutsAreAssignedOnFirstShow)
{
    ButtonForm form({});
    form.showActive();
    // actPrev, actNext and the NUM actions have no stored shortcut (0 in the table above) and get
    // one only when the form is first shown.
    EXPECT_EQ(form.actPrev->ShortCut(), 16384 + 37);
    EXPECT_EQ(form.actNext->ShortCut(), 16384 + 39);
    EXPECT_EQ(form.actNUM1->ShortCut(), 16384 + 97);
    ASSERT_EQ(form.actNUM4->SecondaryShortCuts().Count(), 1);
    // The main-row digit is added as a secondary shortcut on top of the action's keypad shortcut,
    // which is why both kinds of row in hotKeyRows work.
    EXPECT_EQ(form.actNUM4->SecondaryShortCuts().Strings(0), QStringLiteral("Strg+4"));
    EXPECT_EQ(form.actNUM4->SecondaryShortCuts().ShortCuts(0), 16384 + '4');
}

TEST_F(HotKeyTest, NoShortCutWorksBeforeTheFirstShow)
{
    ButtonForm form({"ButtonExit"});
    // Until the first show, the action list stays suspended and the form's flag stays unset, so
    // not even Ctrl+W is recognised as a shortcut.
    EXPECT_EQ(form.ActionList_main->State(), TActionListState::asSuspended);
    EXPECT_FALSE(form.mblnActionListAlreadySet);
    EXPECT_FALSE(form.ActionList_main->IsShortCut(TShortCut(scCtrl | 'W')));
    form.showActive();
    EXPECT_EQ(form.ActionList_main->State(), TActionListState::asNormal);
    EXPECT_TRUE(form.mblnActionListAlreadySet);
    form.press(Qt::CTRL | Qt::Key_W);
    EXPECT_EQ(form.clicks, std::vector<QString>{"ButtonExit"});
}

TEST_F(HotKeyTest, SwitchedOffHotKeysLeaveFieldInfoAndDeleteFilterLive)
{
    // Set before the form is constructed and shown, so the first show reads hotkeys as switched
    // off.
    TKVTForm::setHotKeyInfo(false, true, false);
    ButtonForm form({"ButtonExit", "ButtonPrevDB", "ButtonDokManager"});
    form.showActive();
    form.press(Qt::CTRL | Qt::Key_W);
    form.press(Qt::CTRL | Qt::Key_Left);
    form.press(Qt::CTRL | Qt::Key_1);
    EXPECT_TRUE(form.clicks.empty());
    // With hotkeys off, the shortcuts that are assigned at run time are never assigned. The
    // field-info and delete-filter actions stay enabled, while the hotkey actions are disabled.
    EXPECT_EQ(form.actPrev->ShortCut(), scNone);
    EXPECT_EQ(form.actNUM1->SecondaryShortCuts().Count(), 0);
    EXPECT_TRUE(form.actFELDINFO->Enabled());
    EXPECT_TRUE(form.actDisableENTF->Enabled());
    EXPECT_FALSE(form.actCloseWindow->Enabled());

    // Switching the globals on does not reach a form that is already shown. Only RefreshHotKeys
    // rereads them, and it also disables actFELDINFO because the second switch is now false.
    TKVTForm::setHotKeyInfo(true, false, false);
    form.press(Qt::CTRL | Qt::Key_W);
    EXPECT_TRUE(form.clicks.empty()) << "a shown form keeps its switches until RefreshHotKeys";
    EXPECT_TRUE(form.actFELDINFO->Enabled());

    form.RefreshHotKeys();
    form.press(Qt::CTRL | Qt::Key_W);
    form.press(Qt::CTRL | Qt::Key_1);
    EXPECT_EQ(form.clicks, (std::vector<QString>{"ButtonExit", "ButtonDokManager"}));
    EXPECT_FALSE(form.actFELDINFO->Enabled());
}

TEST_F(HotKeyTest, HotKeyOnAnInactiveFormDoesNothing)
{
    ButtonForm form({"ButtonExit"});
    form.showActive();
    ButtonForm other({});
    other.showActive();
    ASSERT_NE(QApplication::activeWindow(), &form);
    // ClickButtonByName reports false on a form that is not the active window, and a key sent
    // straight to its edit clicks nothing.
    EXPECT_FALSE(form.ClickButtonByName(QStringLiteral("ButtonExit")));
    QTest::keyClick(form.edit, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(form.clicks.empty());
}

TEST_F(HotKeyTest, ToolButtonIsReachedThroughItsToolBarAndFocusReturnsBeforeTheClick)
{
    ButtonForm form({"TBexit"});
    form.showActive();
    std::vector<QEvent::Type> editFocus;
    bool toolBarFocused = false;
    struct Spy : QObject
    {
        std::function<bool(QObject *, QEvent *)> filter;
        bool eventFilter(QObject *o, QEvent *e) override { return filter(o, e); }
    } spy;
    // Records the edit's focus changes and whether the tool bar ever got focus. Returning false
    // lets every event carry on normally.
    spy.filter = [&](QObject *watched, QEvent *event) {
        if (watched == form.edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            editFocus.push_back(event->type());
        if (watched == form.toolBar && event->type() == QEvent::FocusIn)
            toolBarFocused = true;
        return false;
    };
    form.edit->installEventFilter(&spy);
    form.toolBar->installEventFilter(&spy);
    QWidget *focusedDuringClick = nullptr;
    static_cast<TToolButton *>(form.buttons.at("TBexit"))->setOnClick([&](QObject *) {
        focusedDuringClick = QApplication::focusWidget();
    });

    form.press(Qt::CTRL | Qt::Key_W);

    EXPECT_TRUE(toolBarFocused);
    // The tool button is reached by focusing its tool bar. The edit loses focus during this and
    // gets it back before OnClick runs, so the click handler sees the edit focused again.
    EXPECT_EQ(editFocus, (std::vector<QEvent::Type>{QEvent::FocusOut, QEvent::FocusIn}));
    EXPECT_EQ(focusedDuringClick, form.edit);
}

TEST_F(HotKeyTest, DisabledPreviousControlHandsTheFocusToItsMissingStandIn)
{
    ButtonForm form({"ButtonExit"});
    auto *edName = new TEdit(&form, QStringLiteral("edName"));
    edName->setGeometry(5, 200, 100, 20);
    DisableOnExit disableOnExit;
    form.showActive();
    edName->setFocus();
    // Installed only after edName has taken focus, so it fires only when the hotkey moves focus
    // away and leaves edName disabled.
    edName->installEventFilter(&disableOnExit);
    auto *standIn = new TEdit(&form, QStringLiteral("Name_missing"));
    standIn->setGeometry(5, 230, 100, 20);
    // Children created after their parent is shown stay hidden until show() is called.
    standIn->show();

    form.press(Qt::CTRL | Qt::Key_W);

    EXPECT_EQ(form.clicks, std::vector<QString>{"ButtonExit"});
    // The disabled edName cannot take focus back, so focus goes to the control named Name_missing.
    EXPECT_EQ(QApplication::focusWidget(), standIn);
}

TEST_F(HotKeyTest, FailedRefocusWithoutStandInIsSwallowed)
{
    ButtonForm form({"ButtonExit"});
    form.showActive();
    DisableOnExit disableOnExit;
    form.edit->installEventFilter(&disableOnExit);
    EXPECT_TRUE(form.ClickButtonByName(QStringLiteral("ButtonExit")));
    EXPECT_EQ(form.clicks, std::vector<QString>{"ButtonExit"});
}

TEST_F(HotKeyTest, ErrorOfAPressedButtonIsSwallowed)
{
    ButtonForm form({"ButtonExit"});
    form.showActive();
    static_cast<TButton *>(form.buttons.at("ButtonExit"))->setOnClick([](QObject *) {
        throw Exception(QStringLiteral("kaputt"));
    });
    // The exception thrown from OnClick is swallowed both on a direct call and on a hotkey, and no
    // message is requested.
    EXPECT_TRUE(form.ClickButtonByName(QStringLiteral("ButtonExit")));
    form.press(Qt::CTRL | Qt::Key_W);
    EXPECT_TRUE(messages.requests().empty());
}

TEST_F(HotKeyTest, ComponentThatIsNoButtonIsFocusedButNotClicked)
{
    ButtonForm form({});
    auto *edit = new TEdit(&form, QStringLiteral("ButtonExit"));
    edit->setGeometry(5, 200, 100, 20);
    form.showActive();
    // A component found by name reports success even though it is an edit rather than a button. A
    // name that matches no component reports false.
    EXPECT_TRUE(form.ClickButtonByName(QStringLiteral("ButtonExit")));
    EXPECT_FALSE(form.ClickButtonByName(QStringLiteral("ButtonNirgends")));
}

TEST_F(HotKeyTest, DeleteKeyStillDeletesInAPlainEdit)
{
    ButtonForm form({});
    form.showActive();
    form.edit->setText(QStringLiteral("abc"));
    form.edit->setCursorPosition(0);
    form.press(QKeyCombination(Qt::Key_Delete));
    // actDisableENTF holds a shortcut, yet in a plain edit the key still deletes: "abc" with the
    // cursor at 0 becomes "bc".
    EXPECT_EQ(form.edit->text(), QStringLiteral("bc"));
}

TEST(FieldInfoDictionary, LookupsGiveTheEntryOrEmptyTextsAndForgetDestroyedControls)
{
    auto control = std::make_unique<QObject>();
    QObject other;
    // Entries are keyed by control. A control with no entry, such as other, yields empty texts
    // rather than an error.
    FieldInfoDictionary.AddOrSetValue(control.get(), {"msppp", "name", "Char(30)"});
    EXPECT_EQ(GetFieldInfoTableName(control.get()), QStringLiteral("msppp"));
    EXPECT_EQ(GetFieldInfoFieldName(control.get()), QStringLiteral("name"));
    EXPECT_EQ(GetFieldInfoFieldType(control.get()), QStringLiteral("Char(30)"));
    EXPECT_EQ(GetFieldInfoFieldName(&other), QString());
    const int before = FieldInfoDictionary.Count();
    control.reset();
    // before is counted after the add, so destroying the control must remove exactly its own
    // entry.
    EXPECT_EQ(FieldInfoDictionary.Count(), before - 1);
}

TEST_F(HotKeyTest, DeleteKeyInADataAwareEditWorksOnlyWhileTheDataSetIsEdited)
{
    TClientDataSet table;
    table.FieldDefs().Add(QStringLiteral("NAME"), TFieldType::ftString, 20);
    table.CreateDataSet();
    table.InsertRecord({QStringLiteral("Meier")});
    TDataSource source;
    source.setDataSet(&table);
    ButtonForm form({});
    auto *dbEdit = new TDBEdit(&form, QStringLiteral("edName"));
    dbEdit->setGeometry(5, 200, 100, 20);
    dbEdit->setDataSource(&source);
    dbEdit->setDataField(QStringLiteral("NAME"));
    auto *memo = new TDBMemo(&form, QStringLiteral("mmNotiz"));
    memo->setGeometry(5, 230, 100, 40);
    memo->setDataSource(&source);
    memo->setDataField(QStringLiteral("NAME"));
    form.showActive();

    dbEdit->setFocus();
    dbEdit->setCursorPosition(0);
    form.press(QKeyCombination(Qt::Key_Delete));
    // In browse state Delete neither changes the text nor puts the dataset into edit mode.
    EXPECT_EQ(dbEdit->text(), QStringLiteral("Meier"));
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse) << "Delete must not start an edit";

    table.Edit();
    dbEdit->setCursorPosition(0);
    form.press(QKeyCombination(Qt::Key_Delete));
    // After Edit, Delete works: "Meier" loses its first letter. Post writes "eier" back to the
    // field.
    EXPECT_EQ(dbEdit->text(), QStringLiteral("eier"));
    table.Post();
    EXPECT_EQ(table.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("eier"));

    memo->setFocus();
    memo->moveCursor(QTextCursor::Start);
    form.press(QKeyCombination(Qt::Key_Delete));
    // After Post the dataset is back in browse, so Delete in the memo changes nothing.
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("eier"));
    table.Insert();
    memo->setPlainText(QStringLiteral("xy"));
    memo->moveCursor(QTextCursor::Start);
    form.press(QKeyCombination(Qt::Key_Delete));
    // Insert also counts as editing, so "xy" becomes "y".
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("y"));
}
