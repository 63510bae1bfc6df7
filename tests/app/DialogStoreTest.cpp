// Storing and resetting the connection data inside a copy of the built program, and the restart.

#include "platform/os/VersionInfo.h"
#include "tests/app/DialogFixture.h"
#include "tests/app/FakeSqlServer.h"
#include "tests/support/FileSizeLimit.h"

#include <QFile>

namespace kvt::test {
namespace {

// Works on a copy of the real built executable and answers the dialog's SQL Server connections
// through FakeSqlServer.
class DialogStore : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // The built program, as it leaves the build.
        QFile::remove(program);
        ASSERT_TRUE(QFile::copy(QStringLiteral(KVT_VERBINTO_EXECUTABLE), program));
        // install registers the driver only once per process; reset clears logins, tables and logs
        // left by earlier tests.
        FakeSqlServer::install();
        FakeSqlServer &server = FakeSqlServer::instance();
        server.reset();
        // Login sa with password pw and both flags set to true.
        server.logins.insert(QStringLiteral("sa"), {QStringLiteral("pw"), true, true});
        // Two known databases, each with no tables.
        server.tables.insert(QStringLiteral("master"), {});
        server.tables.insert(QStringLiteral("Praxis"), {});
    }

    // An enabled store button is the sign that the connection and its check passed; messages are
    // cleared so later counts see only new requests.
    void connect(TForm_sql_settings &dialog)
    {
        typeInputs(dialog, "sa", "pw", "sqlhost", "1433", "Praxis");
        dialog.btConnect->Click();
        ASSERT_TRUE(dialog.btnEinstellungMerken->isEnabled()) << messageTexts().join("").toStdString();
        messages.clear();
    }
};

TEST_F(DialogStore, TheBuiltProgramEndsInFourZeroBytesAndCarriesItsVersion)
{
    const QByteArray built = kvt::readFileBytes(program);
    // The built file ends in a little-endian 32-bit zero.
    EXPECT_EQ(built.right(4), le32(0));
    const auto version = kvt::os::readFileVersionInfo(program);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->fileVersion, (std::array<quint16, 4>{4, 19, 1, 1}));
    EXPECT_EQ(version->fileDescription, QStringLiteral("Testet die SQL-Verbindung"));
    EXPECT_EQ(version->productVersion, QStringLiteral("4.19"));
}

TEST_F(DialogStore, StoringAppendsTheTextWithoutPasswordAndRestarts)
{
    const QByteArray built = kvt::readFileBytes(program);
    // Kept to show that rewriting the program preserves its permissions.
    const auto permissions = QFile::permissions(program);
    {
        const auto dialog = openDialog();
        dialog->Show();
        connect(*dialog);
        messages.setAnswer(kvt::MessageButton::Yes);
        dialog->btnEinstellungMerken->Click();

        ASSERT_EQ(messages.requests().size(), 1u);
        const kvt::MessageRequest &question = messages.requests()[0];
        EXPECT_EQ(question.kind, kvt::MessageKind::Warning);
        EXPECT_EQ(question.buttons, kvt::MessageButton::Yes | kvt::MessageButton::No);
        EXPECT_EQ(
            question.text,
            QStringLiteral(
                "Die Verbindungsdaten werden in dieser Anwendung (ohne Passwort) fest hinterlegt.\r\n"
                "Möchten Sie fortfahren?\n\r\n\rACHTUNG: Das Programm wird automatisch neu gestartet."));
        // The restart is requested with the program's own path.
        EXPECT_EQ(restarted, QStringList{program});
        EXPECT_FALSE(dialog->isVisible());
    }
    const QString text = settingsText("SQL Server", "sa", "sqlhost", "Praxis", 1433);
    // Exactly one trailer is appended to the built bytes; settingsText is given no password.
    EXPECT_EQ(kvt::readFileBytes(program), built + trailer(text));
    EXPECT_EQ(QFile::permissions(program), permissions);
    // The backup stays until the next dialog is created, which removes it.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("verbinto_old.exe")));

    // The restarted program reads what was stored; the password was not.
    const auto restartedDialog = openDialog();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("verbinto_old.exe")));
    EXPECT_EQ((QStringList{restartedDialog->edProvider->Text(), restartedDialog->edUserName->Text(),
                           restartedDialog->edPassword->Text(), restartedDialog->edServer->Text(),
                           restartedDialog->edPort->Text(), restartedDialog->edDatabase->Text()}),
              QStringList({"SQL Server", "sa", "", "sqlhost", "1433", "Praxis"}));
    EXPECT_TRUE(restartedDialog->btnEinstellungZurueckSetzen->isEnabled());

    // Resetting asks nothing and stores empty values with port 0 as a second trailer.
    restarted.clear();
    restartedDialog->btnEinstellungZurueckSetzen->Click();
    // Messages were not cleared, so a count of one means the reset asked nothing.
    EXPECT_TRUE(messages.requests().size() == 1u); // only the earlier question
    EXPECT_EQ(restarted, QStringList{program});
    EXPECT_EQ(kvt::readFileBytes(program), built + trailer(text) + trailer(settingsText("", "", "", "", 0)));

    const auto afterReset = openDialog();
    EXPECT_EQ(afterReset->edProvider->Text(), QStringLiteral("SQL Server"));
    EXPECT_EQ(afterReset->edServer->Text(), QString());
    EXPECT_FALSE(afterReset->btnEinstellungZurueckSetzen->isEnabled());
}

// Answering No leaves the file byte for byte unchanged and requests no restart.
TEST_F(DialogStore, AnswerNoStoresNothing)
{
    const QByteArray built = kvt::readFileBytes(program);
    const auto dialog = openDialog();
    connect(*dialog);
    messages.setAnswer(kvt::MessageButton::No);
    dialog->btnEinstellungMerken->Click();
    EXPECT_EQ(kvt::readFileBytes(program), built);
    EXPECT_TRUE(restarted.isEmpty());
}

TEST_F(DialogStore, AFailedAppendKeepsTheProgramAndTheDialog)
{
    const QByteArray built = kvt::readFileBytes(program);
    const auto dialog = openDialog();
    dialog->Show();
    connect(*dialog);
    messages.setAnswer(kvt::MessageButton::Yes);
    {
        // Caps the file size at the program's current size, so appending fails; the cap ends with
        // the block, before the checks read the file.
        const kvt::test::FileSizeLimit limit(rlim_t(built.size()));
        dialog->btnEinstellungMerken->Click();
    }
    // The Yes question first, then the error about the failed store.
    ASSERT_EQ(messages.requests().size(), 2u);
    EXPECT_EQ(messages.requests()[1].kind, kvt::MessageKind::Error);
    EXPECT_TRUE(messages.requests()[1].text.contains(QStringLiteral("unverändert")))
        << messageTexts().join("").toStdString();
    EXPECT_EQ(kvt::readFileBytes(program), built);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("verbinto_old.exe")));
    EXPECT_TRUE(restarted.isEmpty());
    EXPECT_TRUE(dialog->isVisible());
}

} // namespace
} // namespace kvt::test
