/*
 * Exercises the form's image lists, their round trip through resource scripts and compiled
 * resource libraries, and its drag-over check for editors. Each test gets a fresh form and an
 * empty temporary folder from the fixture, and path() builds file names inside that folder. The
 * saving tests write a script plus numbered icon files. The loading tests compile that script with
 * cross tools through buildResourceLibrary, then load the library back into a list, either
 * clearing the list first or appending to it. Damaged or foreign files are written by hand to
 * check that loading throws, or leaves the list as the clearing step left it.
 */
#include "lib/FormFunk.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSet.h"
#include "platform/gui/DataControls.h"
#include "platform/gui/Editors.h"
#include "platform/gui/ResourceLibrary.h"
#include "platform/gui/StdCtrls.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/RequiredTool.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Builds a single-colour ARGB32 picture, so one pixel read anywhere stands for the whole image
// when comparing.
QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QByteArray fileBytes(const QString &fileName)
{
    QFile file(fileName);
    // Returns an empty array both for a file that cannot be opened and for an empty file, so
    // callers cannot tell those two apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Compiles a resource script with the MinGW-w64 resource compiler and links it into a resource
// library. Empty when the tools are missing.
QString buildResourceLibrary(const QString &rcFile)
{
    // Both tools are looked up on the search path; if either is missing, the empty result is what
    // callers hand to KVT_REQUIRE_TOOL.
    const QString windres = QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-windres"));
    const QString gcc = QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-gcc"));
    if (windres.isEmpty() || gcc.isEmpty())
        return QString();
    // The object and the library are written next to the script, and windres runs in that folder
    // so the relative icon names in the script, such as 01.ico, resolve there.
    const QString folder = QFileInfo(rcFile).absolutePath();
    const QString object = QDir(folder).filePath(QStringLiteral("icons.o"));
    const QString library = QDir(folder).filePath(QStringLiteral("icons.dll"));
    QProcess compile;
    compile.setWorkingDirectory(folder);
    compile.start(windres, {QStringLiteral("-i"), rcFile, QStringLiteral("-o"), object});
    // A failed or timed-out step records a test failure but still returns the library path, so the
    // caller goes on and the later load shows the consequence.
    if (!compile.waitForFinished(60000) || compile.exitCode() != 0)
        ADD_FAILURE() << compile.readAllStandardError().toStdString();
    QProcess link;
    // -nostdlib links a library with no runtime code; it only has to carry the compiled resources.
    link.start(
        gcc, {QStringLiteral("-shared"), QStringLiteral("-nostdlib"), QStringLiteral("-o"), library, object});
    if (!link.waitForFinished(60000) || link.exitCode() != 0)
        ADD_FAILURE() << link.readAllStandardError().toStdString();
    return library;
}

class FormFunkTest : public ::testing::Test
{
protected:
    // A temporary folder that could not be created stops each test before it writes anything.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }

    // Removed with its contents when the fixture is destroyed, so each test starts in an empty
    // folder.
    QTemporaryDir dir;
    TFormFunkionen form;
};

} // namespace

TEST_F(FormFunkTest, ComponentsHaveTheirSizesCountsAndSettings)
{
    struct Row
    {
        TImageList *list;
        const char *name;
        int width, height, count;
    };
    // Expected width, height and image count for each list; FindComponent must also return the
    // same list when given its field name.
    const Row rows[] = {
        {form.TBimages, "TBimages", 30, 22, 108},
        {form.ImageList_small, "ImageList_small", 16, 16, 18},
        {form.ImageList_allg_16, "ImageList_allg_16", 16, 16, 41},
        {form.ImageList_allg_32, "ImageList_allg_32", 32, 32, 39},
        {form.ImageList_Filter_Patienten_Status, "ImageList_Filter_Patienten_Status", 20, 27, 2},
        {form.ImageList_Filter, "ImageList_Filter", 20, 27, 2},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(form.FindComponent(QString::fromLatin1(row.name)), row.list);
        EXPECT_EQ(row.list->Width(), row.width) << row.name;
        EXPECT_EQ(row.list->Height(), row.height) << row.name;
        EXPECT_EQ(row.list->Count(), row.count) << row.name;
    }
    EXPECT_EQ(form.ImageList_Filter->DrawingStyle(), TDrawingStyle::dsTransparent);
    EXPECT_EQ(form.cxLookAndFeelController_main->Kind(), TLookAndFeelKind::lfFlat);
    EXPECT_FALSE(form.cxLocalizer_main->Active());
    EXPECT_EQ(form.Caption(), QStringLiteral("FormFunk"));
    EXPECT_EQ(form.ClientWidth(), 366);
    EXPECT_EQ(form.ClientHeight(), 270);
    // The pictures the connection dialog uses are the ones drawn for their meaning.
    EXPECT_EQ(form.TBimages->GetImage(0), kvt::drawPictogram(kvt::Pictogram::Close, 30, 22, 0));
    EXPECT_EQ(form.TBimages->GetImage(5), kvt::drawPictogram(kvt::Pictogram::Edit, 30, 22, 5));
    EXPECT_EQ(form.TBimages->GetImage(6), kvt::drawPictogram(kvt::Pictogram::Discard, 30, 22, 6));
    EXPECT_EQ(form.TBimages->GetImage(10), kvt::drawPictogram(kvt::Pictogram::Confirm, 30, 22, 10));
    EXPECT_EQ(form.ImageList_small->GetImage(3), kvt::drawPictogram(kvt::Pictogram::Warning, 16, 16, 3));
}

TEST_F(FormFunkTest, SavingWritesNumberedIconsAndTheScriptIntoANewFolder)
{
    // A 30-by-22 list with three solid colours; the target folder neu/tief does not exist yet, so
    // saving must create both levels.
    TImageList list(nullptr, 30, 22);
    for (QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)})
        list.Add(solid(30, 22, colour));
    const QString script = path(QStringLiteral("neu/tief/icons.rc"));
    form.SaveImageListToRCfile(&list, script);

    // Each image gets a line numbered from 1, with a two-digit file name and a CRLF ending, so
    // three images give 01.ico to 03.ico.
    EXPECT_EQ(fileBytes(script),
              QByteArray("1 ICON \"01.ico\"\r\n2 ICON \"02.ico\"\r\n3 ICON \"03.ico\"\r\n"));
    for (int n = 1; n <= 3; ++n) {
        // The literal 0%1 only forms the right name for one-digit numbers, which holds for the
        // three icons here.
        QImageReader reader(path(QStringLiteral("neu/tief/0%1.ico").arg(n)), "ico");
        const QImage icon = reader.read();
        ASSERT_FALSE(icon.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(icon.size(), QSize(30, 22));
        // Pixel (5,5) of icon n matches list image n-1, showing that the files follow the list
        // order.
        EXPECT_EQ(icon.pixelColor(5, 5), list.GetImage(n - 1).pixelColor(5, 5));
    }

    // An empty list still creates the script, and the script holds no bytes.
    TImageList empty;
    form.SaveImageListToRCfile(&empty, path(QStringLiteral("leer.rc")));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("leer.rc"))));
    EXPECT_EQ(fileBytes(path(QStringLiteral("leer.rc"))), QByteArray());
}

TEST_F(FormFunkTest, SavingIntoAnUnwritablePlaceRaisesACreateError)
{
    // A plain file named datei takes the place the folder would need.
    QFile blocker(path(QStringLiteral("datei")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TImageList list;
    list.Add(solid(16, 16, Qt::red));
    // The "folder" is a file: neither it nor the icon inside can be created.
    EXPECT_THROW(form.SaveImageListToRCfile(&list, path(QStringLiteral("datei/icons.rc"))), EFCreateError);
}

TEST_F(FormFunkTest, SavedListCompiledIntoAResourceLibraryLoadsBackInOrder)
{
    // The first twelve toolbar pictures serve as real icons; the folder res does not exist until
    // saving creates it.
    TImageList list(nullptr, 30, 22);
    for (int i = 0; i < 12; ++i)
        list.Add(form.TBimages->GetImage(i));
    const QString script = path(QStringLiteral("res/icons.rc"));
    form.SaveImageListToRCfile(&list, script);
    const QString library = buildResourceLibrary(script);
    KVT_REQUIRE_TOOL(!library.isEmpty(), "MinGW-w64", "binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64");

    TImageList loaded(nullptr, 30, 22);
    // One black image already in the list shows where loading puts the new ones.
    loaded.Add(solid(30, 22, Qt::black));
    // Passing false keeps the existing image, so 1 + 12 = 13 images follow.
    form.LoadImageListFromDLL(&loaded, library, false);
    ASSERT_EQ(loaded.Count(), 13) << "appended after the existing image";
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(loaded.GetImage(i + 1), list.GetImage(i)) << "icon " << i + 1;

    // Passing true clears the list first, leaving exactly the twelve loaded icons, with the last
    // one at index 11.
    form.LoadImageListFromDLL(&loaded, library, true);
    EXPECT_EQ(loaded.Count(), 12);
    EXPECT_EQ(loaded.GetImage(11), list.GetImage(11));
}

TEST_F(FormFunkTest, IconSmallerThanTheListRaisesAfterKeepingTheIconsBefore)
{
    QDir().mkpath(path(QStringLiteral("mixed")));
    TImageList big(nullptr, 32, 32), small(nullptr, 16, 16);
    big.Add(solid(32, 32, Qt::red));
    small.Add(solid(16, 16, Qt::blue));
    // The small list's icon is saved as 01.ico, then renamed to small.ico so that saving the big
    // list does not overwrite it.
    form.SaveImageListToRCfile(&small, path(QStringLiteral("mixed/small.rc")));
    QFile::rename(path(QStringLiteral("mixed/01.ico")), path(QStringLiteral("mixed/small.ico")));
    form.SaveImageListToRCfile(&big, path(QStringLiteral("mixed/icons.rc")));
    QFile rc(path(QStringLiteral("mixed/icons.rc")));
    ASSERT_TRUE(rc.open(QIODevice::Append));
    // Adds a second icon group after the big icon, pointing at the 16-pixel icon.
    rc.write("2 ICON \"small.ico\"\r\n");
    rc.close();
    const QString library = buildResourceLibrary(path(QStringLiteral("mixed/icons.rc")));
    KVT_REQUIRE_TOOL(!library.isEmpty(), "MinGW-w64", "binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64");

    TImageList target(nullptr, 32, 32);
    // With clearing, the 32-pixel icon is added, the 16-pixel one throws, and the list keeps the
    // one icon loaded before it.
    EXPECT_THROW(form.LoadImageListFromDLL(&target, library, true), EInvalidOperation);
    EXPECT_EQ(target.Count(), 1);
}

// Offset of the first occurrence of the 32-bit little-endian words in bytes; -1 when absent. The
// words 0x80000000 and above stand for "any directory entry" (high bit set, offset ignored).
qsizetype findWords(const QByteArray &bytes, std::initializer_list<quint32> words)
{
    // Steps by two bytes, so a match may start at any even offset; with four words the last start
    // tried is size - 16.
    for (qsizetype at = 0; at + qsizetype(4 * words.size()) <= bytes.size(); at += 2) {
        bool match = true;
        qsizetype offset = at;
        for (quint32 word : words) {
            const quint32 value = qFromLittleEndian<quint32>(bytes.constData() + offset);
            // Words at or above 0x80000000 match any value with the high bit set; all other words
            // must be equal.
            match = word >= 0x80000000u ? (value & 0x80000000u) != 0 : value == word;
            if (!match)
                break;
            offset += 4;
        }
        if (match)
            return at;
    }
    return -1;
}

TEST_F(FormFunkTest, DamagedResourceLibraryChangesNothingAndSaysSo)
{
    TImageList list(nullptr, 16, 16);
    for (QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)})
        list.Add(solid(16, 16, colour));
    const QString script = path(QStringLiteral("damaged/icons.rc"));
    form.SaveImageListToRCfile(&list, script);
    const QString library = buildResourceLibrary(script);
    KVT_REQUIRE_TOOL(!library.isEmpty(), "MinGW-w64", "binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64");
    const QByteArray sound = fileBytes(library);

    // Cut short inside the second picture (the icon file's picture follows its 22-byte header).
    const QByteArray secondPicture = fileBytes(path(QStringLiteral("damaged/02.ico"))).mid(22);
    // Locates the second icon's picture inside the library by searching for its bytes verbatim.
    const qsizetype pictureAt = sound.indexOf(secondPicture);
    ASSERT_GT(pictureAt, 0);
    // Keeps the library only up to the middle of that picture; for example, a 1000-byte picture
    // found at offset 4000 leaves 4500 bytes.
    const QByteArray cutShort = sound.left(pictureAt + secondPicture.size() / 2);
    // The root directory's entry of the icon groups (type 14, after the icons of type 3) pointing
    // back to the root directory.
    const qsizetype rootAt = findWords(sound, {3, 0x80000000u, 14, 0x80000000u});
    ASSERT_GT(rootAt, 0);
    QByteArray loop = sound;
    // rootAt + 12 is the fourth matched word, the group entry's offset; writing only the
    // subdirectory bit with offset zero makes it point at the start of the resource section, where
    // the root directory lies.
    qToLittleEndian<quint32>(0x80000000u, loop.data() + rootAt + 12);

    for (const QByteArray &damaged : {cutShort, loop}) {
        const QString fileName = path(QStringLiteral("damaged/copy.dll"));
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();
        TImageList target(nullptr, 16, 16);
        target.Add(solid(16, 16, Qt::black));
        // Without clearing, the load must throw EReadError with a message naming the file;
        // reaching the next line means nothing was thrown.
        try {
            form.LoadImageListFromDLL(&target, fileName, false);
            ADD_FAILURE() << "no exception";
        } catch (const EReadError &error) {
            EXPECT_EQ(error.Message(),
                      QStringLiteral("Die Ressourcenbibliothek „%1“ ist beschädigt.").arg(fileName));
        }
        ASSERT_EQ(target.Count(), 1);
        // The black image must survive unchanged; the reference is converted to the list's stored
        // format before comparing.
        EXPECT_EQ(target.GetImage(0), solid(16, 16, Qt::black).convertToFormat(target.GetImage(0).format()));
        // With clearing, the list is emptied before the damage is found and stays empty.
        EXPECT_THROW(form.LoadImageListFromDLL(&target, fileName, true), EReadError);
        EXPECT_EQ(target.Count(), 0) << "as the clearing step left it";
    }
    // The sound library loads all three.
    TImageList target(nullptr, 16, 16);
    form.LoadImageListFromDLL(&target, library, true);
    EXPECT_EQ(target.Count(), 3);
}

TEST_F(FormFunkTest, FileThatIsNoResourceLibraryLeavesTheListAsClearingLeftIt)
{
    // Four kinds of file: an empty one, plain text, an MZ start followed by 0xff bytes, and 512
    // zero bytes whose word at 0x3C points to a PE signature at 0x40 with nothing after it.
    const QByteArray contents[] = {
        QByteArray(),
        QByteArray("Kein Programm"),
        QByteArray("MZ") + QByteArray(100, '\xff'),
        [] {
            QByteArray bytes(512, '\0');
            bytes[0] = 'M';
            bytes[1] = 'Z';
            bytes[0x3C] = char(0x40);
            bytes.replace(0x40, 4, QByteArray("PE\0\0", 4));
            return bytes;
        }(),
    };
    int n = 0;
    for (const QByteArray &content : contents) {
        const QString fileName = path(QStringLiteral("bad%1.dll").arg(n++));
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        TImageList list;
        list.Add(solid(16, 16, Qt::red));
        // Such files add nothing and raise nothing: without clearing, the red image stays; with
        // clearing, the list ends up empty.
        form.LoadImageListFromDLL(&list, fileName, false);
        EXPECT_EQ(list.Count(), 1);
        form.LoadImageListFromDLL(&list, fileName, true);
        EXPECT_EQ(list.Count(), 0);
    }
    TImageList list;
    list.Add(solid(16, 16, Qt::red));
    // A missing file leaves the list untouched as well.
    form.LoadImageListFromDLL(&list, path(QStringLiteral("fehlt.dll")), false);
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(FormFunkTest, DragOverAcceptsOnlyEditorsThatCanBeEditedNow)
{
    // InsertRecord leaves the one-record table browsing, which the first check on the data-bound
    // editor relies on.
    TClientDataSet table;
    table.FieldDefs().Add(QStringLiteral("NAME"), TFieldType::ftString, 20);
    table.CreateDataSet();
    table.InsertRecord({QStringLiteral("Meier")});
    TDataSource source;
    source.setDataSet(&table);

    TDBEdit dbEdit;
    dbEdit.setDataSource(&source);
    dbEdit.setDataField(QStringLiteral("NAME"));
    TTextEditor textEditor;
    TTextEditor readOnlyEditor;
    readOnlyEditor.Properties().setReadOnly(true);
    TComboEditor combo;
    TColorComboEditor colorCombo;
    TLabel label;

    // accept starts true, so every false result comes from the handler; the source argument is
    // null and the position is zero.
    auto accepts = [&](QObject *sender) {
        bool accept = true;
        form.LUMOwinControlDragOver(sender, nullptr, 0, 0, TDragState::dsDragMove, accept);
        return accept;
    };
    EXPECT_FALSE(accepts(&dbEdit)) << "data set only browsed";
    EXPECT_TRUE(accepts(&textEditor));
    // Read-only editors, the colour combo and a label refuse the drop, while plain and combo
    // editors accept it.
    EXPECT_FALSE(accepts(&readOnlyEditor));
    EXPECT_TRUE(accepts(&combo));
    EXPECT_FALSE(accepts(&colorCombo));
    EXPECT_FALSE(accepts(&label));

    // Edit mode makes the data-bound editor accept until the editor itself is set read-only.
    table.Edit();
    EXPECT_TRUE(accepts(&dbEdit));
    dbEdit.setReadOnly(true);
    EXPECT_FALSE(accepts(&dbEdit));
}

TEST_F(FormFunkTest, IconGroupsNamedByTextAreLoadedBeforeNumberedOnes)
{
    TImageList list(nullptr, 16, 16);
    list.Add(solid(16, 16, Qt::red));
    list.Add(solid(16, 16, Qt::blue));
    const QString script = path(QStringLiteral("named/icons.rc"));
    form.SaveImageListToRCfile(&list, script);
    QFile rc(script);
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    // Overwrites the script so that the two icon groups are named 5 and WARNUNG, in that order.
    rc.write("5 ICON \"01.ico\"\r\nWARNUNG ICON \"02.ico\"\r\n");
    rc.close();
    const QString library = buildResourceLibrary(script);
    KVT_REQUIRE_TOOL(!library.isEmpty(), "MinGW-w64", "binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64");

    const auto resources = TResourceLibrary::LoadAsDataFile(library);
    ASSERT_TRUE(resources);
    // Resource names come with text names before numbers, whatever order the script gives them in.
    const auto names = resources->ResourceNames(TResourceLibrary::rtGroupIcon);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_FALSE(names[0].isNumber);
    EXPECT_EQ(names[0].name, QStringLiteral("WARNUNG"));
    EXPECT_EQ(names[1].number, 5);

    TImageList loaded(nullptr, 16, 16);
    form.LoadImageListFromDLL(&loaded, library, true);
    ASSERT_EQ(loaded.Count(), 2);
    // Loading follows that order, so WARNUNG's blue 02.ico comes first and group 5's red 01.ico
    // second.
    EXPECT_EQ(loaded.GetImage(0), list.GetImage(1));
    EXPECT_EQ(loaded.GetImage(1), list.GetImage(0));
}
