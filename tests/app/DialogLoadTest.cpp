// Loading the dialog: stored settings at the end of the program file and the lock file TVX.CON.

#include "lib/kvtIni.h"
#include "platform/rtl/Exceptions.h"
#include "tests/app/DialogFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kvt::test {
namespace {

// Fixture for loading the dialog, with helpers that write lock files and read back rendered
// pixels; the directory, program path, openDialog and writeProgram it uses come from DialogTest.
class DialogLoad : public DialogTest
{
protected:
    // Writes the lock file through TKVTini, so it is in the format the dialog reads. User,
    // database and port 3307 are fixed; provider, password and server are chosen by the caller. It
    // is saved with the given save type, so plain and encrypted files are both exercised.
    void writeLockFile(TSaveType saveType, const QString &server, const QString &password,
                       const QString &provider = QStringLiteral("MySQL"), const QString &file = QString())
    {
        // Starts from empty text, so the file holds only the CONNECTION keys written below.
        const auto settings = TKVTini::CreateFromTEXT(QString(), QString());
        const QString section = QStringLiteral("CONNECTION");
        settings->WriteString(section, QStringLiteral("PROVIDERNAME"), provider);
        settings->WriteString(section, QStringLiteral("USERNAME"), QStringLiteral("teravo"));
        settings->WriteString(section, QStringLiteral("PASSWORD"), password);
        settings->WriteString(section, QStringLiteral("SERVER"), server);
        settings->WriteString(section, QStringLiteral("DATABASE"), QStringLiteral("praxis"));
        settings->WriteInteger(section, QStringLiteral("PORT"), 3307);
        // An empty file argument writes TVX.CON in the fixture directory; the letter-case test
        // passes full paths in its own folder instead.
        settings->Save(saveType, QString(), file.isEmpty() ? dir.filePath(QStringLiteral("TVX.CON")) : file);
    }

    // The colour drawn inside an input, right of its text and left of a drop-down arrow.
    static QColor drawnFill(QWidget *input)
    {
        // For a 200 by 30 input this samples pixel (140, 15).
        const QImage picture = input->grab().toImage();
        return picture.pixelColor(picture.width() * 7 / 10, picture.height() / 2);
    }

    // The darkest pixel of a label: the colour its text is drawn in.
    static QColor textColour(QWidget *label)
    {
        const QImage picture = label->grab().toImage();
        // Starts at white, so any darker pixel replaces it; a label drawn entirely in white
        // returns white.
        QColor darkest(Qt::white);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixelColor(x, y).lightness() < darkest.lightness())
                    darkest = picture.pixelColor(x, y);
        return darkest;
    }

    // Within the shading the style gives a face (the provider box is drawn as a button).
    static bool near(const QColor &a, const QColor &b)
    {
        // Each channel may differ by at most 20, so (240,240,240) and (225,238,255) count as near.
        constexpr int shading = 20;
        return qAbs(a.red() - b.red()) <= shading && qAbs(a.green() - b.green()) <= shading &&
               qAbs(a.blue() - b.blue()) <= shading;
    }

    // Blue above 100 with red and green below 40: (0,0,128) passes, (50,50,200) does not.
    static bool navy(const QColor &c) { return c.blue() > 100 && c.red() < 40 && c.green() < 40; }
    static bool grey(const QColor &c)
    {
        // All channels within 8 of blue and lightness above 100, so (160,160,160) passes while
        // black or dark grey text fails.
        return qAbs(c.red() - c.blue()) <= 8 && qAbs(c.green() - c.blue()) <= 8 && c.lightness() > 100;
    }

    // The expected list must follow the order provider, user, password, server, port, database.
    static void expectInputs(const TForm_sql_settings &dialog, const QStringList &expected)
    {
        EXPECT_EQ(
            (QStringList{dialog.edProvider->Text(), dialog.edUserName->Text(), dialog.edPassword->Text(),
                         dialog.edServer->Text(), dialog.edPort->Text(), dialog.edDatabase->Text()}),
            expected);
    }
};

// With nothing written by this test, the dialog shows SQL Server and port 0, is editable, has both
// store buttons disabled and requests no message.
TEST_F(DialogLoad, FreshProgramStartsEmptyWithSqlServerAndGreyLamp)
{
    const auto dialog = openDialog();
    expectInputs(*dialog, {QStringLiteral("SQL Server"), "", "", "", "0", ""});
    // The lamp colour is compared as a raw TColor number.
    EXPECT_EQ(dialog->Shape1->BrushColor(), 8421504);
    EXPECT_TRUE(dialog->Panel_sql_settings->isEnabled());
    EXPECT_EQ(dialog->edUserName->palette().color(QPalette::Base), kvt::toQColor(clWindow));
    EXPECT_TRUE(dialog->pnlEinstellungReadOnly->isHidden());
    EXPECT_FALSE(dialog->pnlEinstellungenSpeichern->isHidden());
    EXPECT_FALSE(dialog->btnEinstellungMerken->isEnabled());
    EXPECT_FALSE(dialog->btnEinstellungZurueckSetzen->isEnabled());
    EXPECT_TRUE(dialog->TBedit->isHidden());
    EXPECT_TRUE(dialog->KVTJvImgBtn_warnung->isHidden());
    EXPECT_EQ(dialog->edProvider->count(), 3);
    EXPECT_EQ(dialog->lbUsername->Caption(), QStringLiteral("Anmeldename"));
    EXPECT_EQ(dialog->lbDatabase->Caption(), QStringLiteral("Datenbank"));
    EXPECT_EQ(dialog->Caption(), QStringLiteral("Verbinto - Prüfung von Verbindungsdaten"));
    EXPECT_TRUE(messages.requests().empty());
}

// Only the trailer nearest the end of the program is read; earlier ones are ignored.
TEST_F(DialogLoad, TheLastTrailerOfTheProgramCounts)
{
    struct Case
    {
        const char *name;
        QByteArray trailers;
        QStringList inputs;
    };
    // The password is not part of the stored text, so every case expects an empty password input.
    const QString mysql = settingsText("MySQL", "anna", "db.praxis", "praxis", 3306);
    // "two" shows that the later trailer wins, "reset" shows that a trailer of empty values with
    // port 0 overrides a full one, and a lone length of 500 that exceeds the file falls back to
    // the defaults.
    const Case cases[] = {
        {"one", trailer(mysql), {"MySQL", "anna", "", "db.praxis", "3306", "praxis"}},
        {"two",
         trailer(settingsText("SQL Server", "alt", "altserver", "alt", 1)) + trailer(mysql),
         {"MySQL", "anna", "", "db.praxis", "3306", "praxis"}},
        {"reset",
         trailer(mysql) + trailer(settingsText("", "", "", "", 0)),
         {"SQL Server", "", "", "", "0", ""}},
        {"length beyond the file", le32(500), {"SQL Server", "", "", "", "0", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the program, so trailers from earlier cases do not pile up.
        writeProgram(c.trailers);
        const auto dialog = openDialog();
        expectInputs(*dialog, c.inputs);
        // Index 3 is the server, so the reset button is expected to be enabled exactly when a
        // stored server is shown.
        EXPECT_EQ(dialog->btnEinstellungZurueckSetzen->isEnabled(), !c.inputs.at(3).isEmpty());
        // A stored provider other than SQL Server leaves the warning hidden until it is changed.
        EXPECT_TRUE(dialog->KVTJvImgBtn_warnung->isHidden());
    }
}

// A lock file overrides the stored trailer and makes the dialog read-only, both in plain and in
// encrypted form.
TEST_F(DialogLoad, LockFileWithServerShowsItsValuesReadOnly)
{
    for (const TSaveType saveType : {TSaveType::stPlainText, TSaveType::stEncryptedText}) {
        SCOPED_TRACE(int(saveType));
        writeProgram(trailer(settingsText("SQL Server", "anna", "stored", "db", 1433)));
        writeLockFile(saveType, QStringLiteral("teravo-sql"), QStringLiteral("geheim"));
        const auto dialog = openDialog();
        // Every value, the password included, comes from the lock file and none from the trailer.
        expectInputs(*dialog, {"MySQL", "teravo", "geheim", "teravo-sql", "3307", "praxis"});
        EXPECT_FALSE(dialog->pnlEinstellungReadOnly->isHidden());
        EXPECT_EQ(dialog->lbl_EinstellungReadonly->Caption(),
                  QStringLiteral("Einstellungen nur über TERAVO änderbar"));
        EXPECT_TRUE(dialog->pnlEinstellungenSpeichern->isHidden());
        EXPECT_FALSE(dialog->Panel_sql_settings->isEnabled());
        // Locked inputs take cl3DLight as their base colour instead of clWindow.
        EXPECT_EQ(dialog->edUserName->palette().color(QPalette::Base), kvt::toQColor(cl3DLight));
        EXPECT_EQ(dialog->edServer->palette().color(QPalette::Base), kvt::toQColor(cl3DLight));
    }
}

TEST_F(DialogLoad, EveryInputShowsTheColourOfTheEditModeTheProviderBoxIncluded)
{
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "editable");
        // Removes the lock file left by the previous iteration, so the editable run really has
        // none.
        QFile::remove(dir.filePath(QStringLiteral("TVX.CON")));
        if (locked)
            writeLockFile(TSaveType::stPlainText, QStringLiteral("teravo-sql"), QString());
        const auto dialog = openDialog();
        dialog->Show();
        // A fill must be near the colour of its own mode and not near the other one, so the
        // tolerance of near cannot accept both.
        const QColor expected = kvt::toQColor(locked ? cl3DLight : clWindow);
        const QColor other = kvt::toQColor(locked ? clWindow : cl3DLight);
        for (QWidget *input :
             std::initializer_list<QWidget *>{dialog->edProvider, dialog->edUserName, dialog->edPassword,
                                              dialog->edServer, dialog->edPort, dialog->edDatabase}) {
            const QColor fill = drawnFill(input);
            EXPECT_TRUE(near(fill, expected) && !near(fill, other))
                << input->objectName().toStdString() << " " << fill.name().toStdString();
        }
        // Read-only values and their labels stay readable.
        EXPECT_TRUE(navy(textColour(dialog->lbServer))) << textColour(dialog->lbServer).name().toStdString();
    }
}

// A switched-off database input is drawn in clBtnFace with a grey label, while the server label
// keeps navy text, in both modes.
TEST_F(DialogLoad, InputsAndLabelsSwitchedOffLookDisabled)
{
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "editable");
        QFile::remove(dir.filePath(QStringLiteral("TVX.CON")));
        if (locked)
            writeLockFile(TSaveType::stPlainText, QStringLiteral("teravo-sql"), QString(),
                          QStringLiteral("Oracle"));
        const auto dialog = openDialog();
        dialog->Show();
        // In the editable run Oracle is chosen through the dialog; in the locked run it comes from
        // the lock file.
        if (!locked)
            pickProvider(*dialog, QStringLiteral("Oracle"));
        // Oracle takes no database name: its input and label are switched off.
        ASSERT_FALSE(dialog->edDatabase->isEnabled());
        const QColor fill = drawnFill(dialog->edDatabase);
        // Checked for exact equality, unlike the tolerance used for enabled inputs.
        EXPECT_EQ(fill, kvt::toQColor(clBtnFace)) << fill.name().toStdString();
        EXPECT_TRUE(grey(textColour(dialog->lbDatabase)))
            << textColour(dialog->lbDatabase).name().toStdString();
        EXPECT_TRUE(navy(textColour(dialog->lbServer))) << textColour(dialog->lbServer).name().toStdString();
    }
}

TEST_F(DialogLoad, TheLockFileIsFoundInAnyCaseOfLettersTheExactNameFirst)
{
    struct Case
    {
        QStringList files; // each written as a lock file naming the server <file name>
        const char *server;
    };
    // A lower-case name alone, a mixed-case name alone, and both tvx.con and TVX.CON, where the
    // exact name must win.
    const Case cases[] = {
        {{"tvx.con"}, "tvx.con"},
        {{"Tvx.Con"}, "Tvx.Con"},
        {{"tvx.con", "TVX.CON"}, "TVX.CON"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server);
        // A fresh folder per case, so files from an earlier case cannot be found.
        QTemporaryDir folder;
        // Placing the program in this folder makes the dialog search for the lock file there.
        program = folder.filePath(QStringLiteral("verbinto"));
        writeProgram({});
        for (const QString &file : c.files)
            writeLockFile(TSaveType::stPlainText, file, QString(), QStringLiteral("MySQL"),
                          folder.filePath(file));
        const auto dialog = openDialog();
        EXPECT_FALSE(dialog->pnlEinstellungReadOnly->isHidden());
        EXPECT_EQ(dialog->edServer->Text(), QString::fromLatin1(c.server));
        EXPECT_EQ(dialog->FindLockFile(), folder.filePath(QString::fromLatin1(c.server)));
    }
}

TEST_F(DialogLoad, ALockFileThatVanishesLeavesTheDialogLockedWithItsValues)
{
    writeLockFile(TSaveType::stPlainText, QStringLiteral("teravo-sql"), QStringLiteral("geheim"));
    const auto dialog = openDialog();
    ASSERT_FALSE(dialog->pnlEinstellungReadOnly->isHidden());
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("TVX.CON"))));
    // Runs after the file is gone, so the locked state and its values must not depend on reading
    // the file again.
    dialog->SetEditMode(false);
    EXPECT_FALSE(dialog->pnlEinstellungReadOnly->isHidden());
    EXPECT_TRUE(dialog->pnlEinstellungenSpeichern->isHidden());
    expectInputs(*dialog, {"MySQL", "teravo", "geheim", "teravo-sql", "3307", "praxis"});
    EXPECT_TRUE(messages.requests().empty());
}

// A lock file with an empty server does not lock the dialog.
TEST_F(DialogLoad, LockFileWithoutServerLeavesTheStoredSettings)
{
    writeProgram(trailer(settingsText("MySQL", "anna", "stored", "db", 3306)));
    writeLockFile(TSaveType::stPlainText, QString(), QStringLiteral("geheim"));
    const auto dialog = openDialog();
    // The password input is empty although the lock file held one, because all values come from
    // the trailer.
    expectInputs(*dialog, {"MySQL", "anna", "", "stored", "3306", "db"});
    EXPECT_TRUE(dialog->pnlEinstellungReadOnly->isHidden());
    EXPECT_FALSE(dialog->pnlEinstellungenSpeichern->isHidden());
    EXPECT_TRUE(dialog->Panel_sql_settings->isEnabled());
}

TEST_F(DialogLoad, ShowingHidesAllTabsAndOpensTheConnectionPage)
{
    const auto dialog = openDialog();
    dialog->Show();
    EXPECT_TRUE(dialog->PageControl_main->tabBar()->isHidden());
    EXPECT_EQ(dialog->PageControl_main->ActivePage(), dialog->TabSheet_sql_connection);
    // All four pages exist even though the tab bar is hidden.
    EXPECT_EQ(dialog->PageControl_main->PageCount(), 4);
    dialog->TBexit->Click();
    EXPECT_FALSE(dialog->isVisible());
}

// Creating the dialog alone deletes verbinto_old.exe next to the program and records both it and
// TVX.CON as paths in that directory.
TEST_F(DialogLoad, CreationRemovesTheBackupOfTheLastStore)
{
    const QString backup = dir.filePath(QStringLiteral("verbinto_old.exe"));
    kvt::writeFileBytes(backup, "old program");
    const auto dialog = openDialog();
    EXPECT_EQ(dialog->mstrBAKfileName(), backup);
    EXPECT_EQ(dialog->mstrTVXconFileName(), dir.filePath(QStringLiteral("TVX.CON")));
    EXPECT_FALSE(QFileInfo::exists(backup));
}

} // namespace
} // namespace kvt::test
