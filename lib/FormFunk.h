#pragma once

// The shared resources form: an invisible form, one per process, holding the image lists of the
// toolbars and buttons, the look-and-feel controller and the localizer, with three services:
// writing an image list out as icon files plus a resource script, reading the icons of a resource
// library back into an image list, and a drag-over handler that accepts drops on editable editors.

#include "lib/U_TKVTForm.h"
#include "platform/gui/Controls.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/LookAndFeel.h"

class TFormFunkionen : public TKVTForm
{
public:
    explicit TFormFunkionen(QWidget *parent = nullptr);

    void FormCreate(QObject *Sender) override;

    // Writes every image as NN.ico (01, 02 ...) into the folder of strRCfile (created when
    // missing) and strRCfile as a resource script with one line "n ICON \"NN.ico\"" per image, in
    // the ANSI code page with CR LF. Raises EFCreateError for a file that cannot be written; files
    // written before stay.
    // Durability: each file is written aside and renamed into place, so the process killed at any
    // moment leaves each icon and the script whole, old or new; the script comes last, so it names
    // new icons only once all of them are in place. Icons beyond a shorter new list stay as they
    // were; a temporary file beside one may be left over.
    void SaveImageListToRCfile(TImageList *imgList, const QString &strRCfile);

    // Appends the icons of the icon-group resources of a resource library (read as data, no code
    // of it runs) in the library's order; clears the list first when blnClearImgLst. A file that is
    // no resource library leaves the list as the clearing step left it; so does a damaged one
    // (cut short, a directory looping back, a picture missing), which raises EReadError. An icon the
    // list refuses raises; icons appended before stay.
    void LoadImageListFromDLL(TImageList *imgList, const QString &strFileName, bool blnClearImgLst);

    // Drag-over handler for editors of other forms: accepts only editors that can be edited now.
    void LUMOwinControlDragOver(QObject *Sender, QObject *Source, int X, int Y, TDragState State,
                                bool &Accept);

    TImageList *TBimages;
    TImageList *ImageList_small;
    TImageList *ImageList_allg_16;
    TImageList *ImageList_allg_32;
    TLookAndFeelController *cxLookAndFeelController_main;
    TLocalizer *cxLocalizer_main;
    TImageList *ImageList_Filter_Patienten_Status;
    TImageList *ImageList_Filter;
};

// The one shared resources form, created by the application after the main form; null before.
extern TFormFunkionen *FormFunkionen;

namespace kvt {

// The pictures of the shared image lists (drawn, so that they need no files).
enum class Pictogram : quint8
{
    Close,
    Edit,
    Discard,
    Confirm,
    Warning,
    Generic
};
QImage drawPictogram(Pictogram pictogram, int width, int height, int variant = 0);

} // namespace kvt
