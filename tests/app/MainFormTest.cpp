// The main form: opens the dialog once when first shown and ends the program afterwards, also when
// the dialog fails.

#include "app/U_TForm_main.h"
#include "app/U_TForm_sql_settings.h"
#include "platform/gui/Application.h"
#include "platform/gui/MessageDialog.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The form's caption and size are checked, and so is each of the three static TKVTForm switches,
// which must read true once the form has been created.
TEST(MainForm, IsTheSmallEmptyVerbintoWindow)
{
    const auto form = createForm<TForm_main>();
    EXPECT_EQ(form->Caption(), QStringLiteral("Verbinto"));
    EXPECT_EQ(form->size(), QSize(124, 45));
    EXPECT_TRUE(TKVTForm::blnHotKeyAn());
    EXPECT_TRUE(TKVTForm::blnFeldHilfeAn());
    EXPECT_TRUE(TKVTForm::blnKompletteFeldInfo());
}

TEST(MainForm, AnErrorOfTheDialogIsShownAndTheProgramStillEnds)
{
    kvt::MessageRecorder messages;
    const auto form = createForm<TForm_main>();
    // The factory throws, so the form takes its error path. Exactly one message with the
    // exception's text is expected, and the program is still marked as terminated.
    form->setDialogFactory([]() -> std::unique_ptr<TForm_sql_settings> { throw Exception("Dialog kaputt"); });
    form->openConnectionDialog();
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(messages.requests()[0].text, QStringLiteral("Dialog kaputt"));
    EXPECT_TRUE(Application().Terminated());
}

TEST(MainForm, ShowingOpensTheDialogOnceAndClosingItEndsTheProgram)
{
    kvt::MessageRecorder messages;
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("verbinto"));
    // Seven bytes of text and then four zero bytes, which is how a program file ends when no text
    // is stored in it yet.
    kvt::writeFileBytes(program, QByteArray("program\0\0\0\0", 11));
    const auto form = createForm<TForm_main>();
    int created = 0;
    // The factory counts how often it is called. Each dialog queues a click on its own exit
    // button, so it closes with no user input as soon as the event loop runs.
    form->setDialogFactory([&] {
        ++created;
        auto dialog = createForm<TForm_sql_settings>(nullptr, program);
        QTimer::singleShot(0, dialog.get(), [d = dialog.get()] { d->TBexit->Click(); });
        return dialog;
    });
    // A second Show after hide must not open another dialog, so created has to stay at 1.
    form->Show();
    form->hide();
    form->Show();
    QTimer guard;
    guard.setSingleShot(true);
    QEventLoop loop;
    // Runs the event loop for 200 ms so the queued exit click fires and the dialog closes before
    // the checks.
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(messages.requests().empty());
    EXPECT_TRUE(Application().Terminated());
}

} // namespace
