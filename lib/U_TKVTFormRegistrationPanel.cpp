/*
 * Builds a form's header strip and re-arranges it. The constructor creates a disabled, read-only
 * image and two disabled caption labels with black text. Each setter stores its value and then
 * calls UpdateLayout, which works everything out from the present image and texts. The panel is 40
 * pixels high with an image and 20 without. The captions either fill the panel through alignment
 * or sit at fixed positions to the right of the image.
 */
#include "lib/U_TKVTForm.h"
#include "platform/gui/Controls.h"

namespace {

constexpr int heightWithImage = 40;
constexpr int heightWithoutImage = 20;
// Left edge of both captions while an image is shown, so they start to the right of it.
constexpr int captionLeft = 35;

QFont captionFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    return font;
}

void setBlackText(TLabelEditor *label)
{
    label->setFont(captionFont());
    QPalette palette = label->palette();
    // Only the active and inactive colour groups are set here; disabled labels get their black
    // text from setDisabledTextColor below.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    // Disabled (they take no input) but not greyed.
    label->setDisabledTextColor(clBlack);
}

} // namespace

TRegistrationPanel::TRegistrationPanel(QWidget *Aowner) : TPanel(Aowner)
{
    setGeometry(0, 0, 109, 41);
    setBevelInner(TBevelCut::bvRaised);
    setBevelOuter(TBevelCut::bvRaised);
    setLayoutDirection(Qt::LeftToRight);
    setParentBackground(true);
    setCaption(QString());
    kvt::setAlign(this, TAlign::alTop);

    fImage = new TImageEditor(this, QStringLiteral("fImage"));
    fImage->move(1, 1);
    fImage->setAutoSize(true);
    fImage->setEnabled(false);
    fImage->Properties().setReadOnly(true);
    fImage->setFrameShape(QFrame::NoFrame);
    fImage->setTransparent(true);
    kvt::setAlign(fImage, TAlign::alLeft);

    fMainLbl = new TLabelEditor(this, QStringLiteral("fMainLbl"));
    fMainLbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fMainLbl->setEnabled(false);
    setBlackText(fMainLbl);
    fMainLbl->setDisabledBorderColor(clBlack);
    fMainLbl->resize(60, fMainLbl->height());

    fAdditionalLbl = new TLabelEditor(this, QStringLiteral("fAdditionalLbl"));
    fAdditionalLbl->setEnabled(false);
    setBlackText(fAdditionalLbl);
    fAdditionalLbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fAdditionalLbl->Properties().setReadOnly(true);
    fAdditionalLbl->resize(60, fAdditionalLbl->height());
}

void TRegistrationPanel::setImage(const QImage &image)
{
    fImage->setPicture(image);
    UpdateLayout();
}

void TRegistrationPanel::setMainInfo(const QString &text)
{
    fMainLbl->setText(text);
    UpdateLayout();
}

void TRegistrationPanel::setAdditionalInfo(const QString &text)
{
    fAdditionalLbl->setText(text);
    UpdateLayout();
}

void TRegistrationPanel::UpdateLayout()
{
    // A picture of width zero, whether none was set or an empty image was given, counts as no
    // image and gives the 20-pixel height.
    const bool withImage = fImage->Picture().width() != 0;
    resize(width(), withImage ? heightWithImage : heightWithoutImage);
    fImage->setVisible(withImage);

    // With no additional caption, the main caption fills the whole panel. It is left-aligned
    // beside an image and centred otherwise.
    if (fAdditionalLbl->text().isEmpty()) {
        fAdditionalLbl->hide();
        kvt::setAlign(fMainLbl, TAlign::alClient);
        fMainLbl->setAlignment((withImage ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
    } else {
        fAdditionalLbl->show();
        if (withImage) {
            fMainLbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            kvt::setAlign(fMainLbl, TAlign::alNone);
            // Spans from x 35 to 2 pixels short of the right edge, so a 400-wide panel gives a
            // caption 363 wide. The anchors keep it stretched when the panel is later resized.
            fMainLbl->setGeometry(captionLeft, 3, width() - captionLeft - 2, 16);
            kvt::setAnchors(fMainLbl, akLeft | akTop | akRight);
        } else {
            fMainLbl->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
            kvt::setAlign(fMainLbl, TAlign::alTop);
        }
    }

    // This placement runs even when the additional caption was just hidden, so it is already in
    // place when a later text shows it.
    if (withImage) {
        fAdditionalLbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        kvt::setAlign(fAdditionalLbl, TAlign::alNone);
        fAdditionalLbl->move(captionLeft, 17);
    } else {
        fAdditionalLbl->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        kvt::setAlign(fAdditionalLbl, TAlign::alClient);
    }
    // The parent is realigned as well, because the panel's height may have changed and the panel
    // is aligned to the parent's top.
    kvt::realign(this);
    if (parentWidget())
        kvt::realign(parentWidget());
}
