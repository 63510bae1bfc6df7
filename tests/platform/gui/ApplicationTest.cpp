/*
 * Tests that the application's exception guard turns thrown errors into error messages captioned
 * with the application title, and that a throwing button handler reports its error instead of
 * passing it out of the event loop. Also checks that a screen cursor guard sets and later restores
 * the override cursor. Finally checks that action list shortcuts fire only while the list is in
 * normal state and the action is enabled. MessageRecorder captures the message requests for
 * inspection.
 */
#include "platform/gui/Application.h"

#include "platform/gui/ActionList.h"
#include "platform/gui/MessageDialog.h"
#include "platform/gui/StdCtrls.h"
#include "platform/rtl/Exceptions.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>
#include <stdexcept>

using namespace kvt;

TEST(Application, StandardErrorDisplayShowsTheTextUnderTheTitle)
{
    MessageRecorder messages;
    // The title is saved here and restored at the end because the application object is shared by
    // every test in the process.
    const QString oldTitle = Application().Title();
    Application().setTitle(QStringLiteral("Verbinto"));
    // guard returns false when the callable throws and true when it returns normally.
    EXPECT_FALSE(Application().guard(
        [] { throw EConvertError(QStringLiteral("'abc' ist kein gültiger Integerwert")); }));
    EXPECT_FALSE(Application().guard([] { throw std::runtime_error("plain"); }));
    // EAbort produces no message, so four throwing calls yield only three requests.
    EXPECT_FALSE(Application().guard([] { throw EAbort(); }));
    EXPECT_FALSE(Application().guard([] { throw 42; }));
    EXPECT_TRUE(Application().guard([] {}));
    ASSERT_EQ(messages.requests().size(), 3u) << "the silent exception shows nothing";
    EXPECT_EQ(messages.requests()[0].kind, MessageKind::Error);
    EXPECT_EQ(messages.requests()[0].caption, QStringLiteral("Verbinto"));
    EXPECT_EQ(messages.requests()[0].text, QStringLiteral("'abc' ist kein gültiger Integerwert"));
    EXPECT_EQ(messages.requests()[1].text, QStringLiteral("plain"));
    // A thrown value of no exception type, here the int 42, is reported with this fixed text.
    EXPECT_EQ(messages.requests()[2].text, QStringLiteral("Unbekannter Fehler"));
    Application().setTitle(oldTitle);
}

TEST(Application, ButtonHandlerErrorDoesNotCrossTheEventLoop)
{
    MessageRecorder messages;
    TButton button(nullptr, QStringLiteral("btConnect"));
    button.setOnClick([](QObject *) { throw EDatabaseError(QStringLiteral("Verbindung fehlgeschlagen")); });
    button.show();
    // The click must not let the exception escape, and the recorder then holds exactly its
    // message.
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(messages.requests()[0].text, QStringLiteral("Verbindung fehlgeschlagen"));
}

TEST(Application, ScreenCursorIsSetAndRestored)
{
    {
        // While the guard lives, crSQLWait shows as Qt's busy cursor. Leaving the block pops it,
        // so the override cursor is null again.
        TScreenCursorGuard wait(TCursor::crSQLWait);
        EXPECT_EQ(Screen().Cursor(), TCursor::crSQLWait);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    }
    EXPECT_EQ(Screen().Cursor(), TCursor::crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ActionList, ShortCutsFireOnlyInNormalStateAndForEnabledActions)
{
    QWidget form;
    auto *edit = new TEdit(&form);
    // The list starts suspended, so the first key press must not run the action.
    TActionList list(&form, TActionListState::asSuspended);
    TAction action(&list, QStringLiteral("actNUM1"));
    int runs = 0;
    action.setOnExecute([&](QObject *sender) {
        EXPECT_EQ(sender, &action);
        ++runs;
    });
    // The keypad shortcut is primary and the main-keyboard one secondary; both run the action,
    // which gives two runs in normal state.
    action.setShortCut(TextToShortCut(QStringLiteral("Strg+Num 1")));
    action.SecondaryShortCuts().Add(QStringLiteral("Strg+1"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    QTest::keyClick(edit, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(runs, 0) << "suspended";
    list.setState(TActionListState::asNormal);
    QTest::keyClick(edit, Qt::Key_1, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(runs, 2);
    action.setEnabled(false);
    QTest::keyClick(edit, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(runs, 2);
    // A key bound to no shortcut reaches the edit as typed text.
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(edit->text(), QStringLiteral("a")) << "other keys reach the control";
}
