/*
 * Builds the shared resources form and its services. The constructor walks one table of image list
 * definitions, draws every picture of each list with drawPictogram and stores the list in the form
 * field the table points at, then creates the look-and-feel controller and the localizer.
 * SaveImageListToRCfile turns a list into icon files plus a resource script, LoadImageListFromDLL
 * fills a list from the icon groups of a resource library, and the drag-over handler decides
 * acceptance from the kind and editability of the control under the drag.
 */
#include "lib/FormFunk.h"

#include "platform/gui/DataControls.h"
#include "platform/gui/Editors.h"
#include "platform/gui/ResourceLibrary.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

// Null until the application creates the form.
TFormFunkionen *FormFunkionen = nullptr;

namespace {

// The member pointer lets the constructor loop assign each list to its form field; width and
// height are the picture size in pixels, count is how many pictures are drawn.
struct ListDefinition
{
    TImageList *TFormFunkionen::*field;
    const char *name;
    int width;
    int height;
    int count;
};

// The counts fix the number of pictures per list; indices other forms use must stay below them.
constexpr ListDefinition imageLists[] = {
    {&TFormFunkionen::TBimages, "TBimages", 30, 22, 108},
    {&TFormFunkionen::ImageList_small, "ImageList_small", 16, 16, 18},
    {&TFormFunkionen::ImageList_allg_16, "ImageList_allg_16", 16, 16, 41},
    {&TFormFunkionen::ImageList_allg_32, "ImageList_allg_32", 32, 32, 39},
    {&TFormFunkionen::ImageList_Filter_Patienten_Status, "ImageList_Filter_Patienten_Status", 20, 27, 2},
    {&TFormFunkionen::ImageList_Filter, "ImageList_Filter", 20, 27, 2},
};

// The entries other forms rely on: toolbar 0 close, 5 edit, 6 discard, 10 confirm; small 3 warning.
kvt::Pictogram pictogramOf(const QString &list, int index)
{
    using kvt::Pictogram;
    // Any index other than those in the switch falls through to the generic picture.
    if (list == QLatin1String("TBimages")) {
        switch (index) {
        case 0:
            return Pictogram::Close;
        case 5:
            return Pictogram::Edit;
        case 6:
            return Pictogram::Discard;
        case 10:
            return Pictogram::Confirm;
        default:
            break;
        }
    }
    if (list == QLatin1String("ImageList_small") && index == 3)
        return Pictogram::Warning;
    return Pictogram::Generic;
}

// QSaveFile writes into a temporary file that commit renames into place; cancelWriting drops the
// temporary when encoding fails, so a failed write leaves any older icon untouched. Each failure
// raises EFCreateError with the error text of the file or of the writer.
void writeIcon(const QImage &image, const QString &fileName)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(fileName, file.errorString());
    QImageWriter writer(&file, "ico");
    if (!writer.write(image)) {
        file.cancelWriting();
        throw EFCreateError(fileName, writer.errorString());
    }
    if (!file.commit())
        throw EFCreateError(fileName, file.errorString());
}

// File names have two digits (01 ... 99); larger lists go on with the plain number (100, 101 ...)
// so that no icon overwrites another.
QString iconFileName(int number)
{
    // The width 2 is a minimum: 7 gives "07.ico", 123 gives "123.ico".
    return QStringLiteral("%1.ico").arg(number, 2, 10, QLatin1Char('0'));
}

// Data-aware controls must be an edit, check box or lookup combo box, writable, and have their
// data set in editing; the other editors only need to be writable; any other sender refuses the
// drop.
bool editorAcceptsDrop(QObject *sender)
{
    if (auto *dataControl = dynamic_cast<TDBControl *>(sender)) {
        const bool acceptingKind = dynamic_cast<TDBEdit *>(sender) || dynamic_cast<TDBCheckBox *>(sender) ||
                                   dynamic_cast<TDBLookupComboBox *>(sender);
        return acceptingKind && !dataControl->ReadOnly() && dataControl->dataSetEditing();
    }
    if (auto *text = dynamic_cast<TTextEditor *>(sender))
        return !text->Properties().ReadOnly();
    if (auto *date = dynamic_cast<TDateEditor *>(sender))
        return !date->Properties().ReadOnly();
    if (auto *check = dynamic_cast<TCheckEditor *>(sender))
        return !check->Properties().ReadOnly();
    // The colour combo box is a drop-down of its own, not a combo box editor.
    if (auto *combo = dynamic_cast<TComboEditor *>(sender);
        combo && !dynamic_cast<TColorComboEditor *>(sender))
        return !combo->Properties().ReadOnly();
    return false;
}

} // namespace

TFormFunkionen::TFormFunkionen(QWidget *parent) : TKVTForm(parent)
{
    setObjectName(QStringLiteral("FormFunkionen"));
    setCaption(QStringLiteral("FormFunk"));
    setClientSize(366, 270);
    setFont(QFont(QStringLiteral("MS Sans Serif")));

    for (const ListDefinition &definition : imageLists) {
        auto *list = new TImageList(this, definition.width, definition.height);
        const QString name = QString::fromLatin1(definition.name);
        list->setObjectName(name);
        // The index is also passed as variant, so generic pictures in a list differ in colour and
        // line count.
        for (int i = 0; i < definition.count; ++i)
            list->Add(kvt::drawPictogram(pictogramOf(name, i), definition.width, definition.height, i));
        this->*definition.field = list;
    }
    // Only after the loop is ImageList_Filter set.
    ImageList_Filter->setDrawingStyle(TDrawingStyle::dsTransparent);

    cxLookAndFeelController_main =
        new TLookAndFeelController(this, QStringLiteral("cxLookAndFeelController_main"));
    cxLookAndFeelController_main->setKind(TLookAndFeelKind::lfFlat);
    cxLocalizer_main = new TLocalizer(this, QStringLiteral("cxLocalizer_main"));
}

void TFormFunkionen::FormCreate(QObject *Sender)
{
    TKVTForm::FormCreate(Sender);
    // The localizer stays inactive: the product settings that would name the language file
    // "tvx.lng" do not exist in this program, and Qt already shows German texts where we set them.
}

void TFormFunkionen::SaveImageListToRCfile(TImageList *imgList, const QString &strRCfile)
{
    const QString folder = QFileInfo(strRCfile).absolutePath();
    // mkpath failure is not checked here.
    if (!QDir(folder).exists())
        QDir().mkpath(folder); // a failure shows when the first file cannot be created
    QStringList lines;
    // Icon files are numbered from 1 while list indices start at 0, so picture 0 becomes 01.ico.
    for (int n = 1; n <= imgList->Count(); ++n) {
        const QString fileName = iconFileName(n);
        writeIcon(imgList->GetImage(n - 1), QDir(folder).filePath(fileName));
        lines.append(QStringLiteral("%1 ICON \"%2\"").arg(n).arg(fileName));
    }
    // The script is written only after every icon, with CR LF line ends and in the ANSI code page.
    kvt::writeFileBytes(strRCfile, kvt::toAnsi(kvt::joinLinesCrLf(lines)));
}

void TFormFunkionen::LoadImageListFromDLL(TImageList *imgList, const QString &strFileName,
                                          bool blnClearImgLst)
{
    // Clearing comes before the library is opened, so a failed load still leaves the list empty.
    if (blnClearImgLst)
        imgList->Clear();
    const std::unique_ptr<TResourceLibrary> library = TResourceLibrary::LoadAsDataFile(strFileName);
    // A file that is not a resource library returns silently, with no exception.
    if (!library)
        return;
    // Every picture is read before the first is appended, so a damaged file changes nothing.
    const std::optional<std::vector<QImage>> icons = library->LoadGroupIcons();
    if (!icons)
        throw EReadError(QStringLiteral("Die Ressourcenbibliothek „%1“ ist beschädigt.").arg(strFileName));
    for (const QImage &icon : *icons)
        imgList->AddIcon(icon);
}

void TFormFunkionen::LUMOwinControlDragOver(QObject *Sender, QObject *, int, int, TDragState, bool &Accept)
{
    // Source, position and state are ignored; Accept is overwritten on every call.
    Accept = editorAcceptsDrop(Sender);
}
