/*
 * TCustomImageButton paints its own background, frame, image, text and focus rectangle in
 * paintEvent. It passes a TDrawItemStruct to the virtual DrawButtonFrame, which may paint a frame
 * and shrink the content rectangle. Qt enter, leave and enabled-change events are forwarded to the
 * virtual MouseEnter, MouseLeave and EnabledChanged, and setVisible calls VisibleChanging before
 * an actual change. The click, enter and leave handlers run through Application().guard with the
 * button; an empty handler is skipped.
 */
#include "platform/gui/ImageButton.h"

#include "platform/gui/Application.h"
#include "platform/gui/ImageList.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

TCustomImageButton::TCustomImageButton(QWidget *parent, const QString &name) : QAbstractButton(parent)
{
    setObjectName(name);
    // This asks Qt to send hover events to the button and repaint it when the hover state changes.
    setAttribute(Qt::WA_Hover);
    // clicked fires for completed clicks, and the handler gets this button as its sender.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (FOnClick)
            Application().guard([this] { FOnClick(this); }, this);
    });
}

void TCustomImageButton::setImages(TImageList *images)
{
    FImages = images;
    update();
}

void TCustomImageButton::setImageIndex(int index)
{
    FImageIndex = index;
    update();
}

void TCustomImageButton::setImageVisible(bool visible)
{
    FImageVisible = visible;
    update();
}

void TCustomImageButton::setFlat(bool flat)
{
    FFlat = flat;
    update();
}

void TCustomImageButton::setMustDrawFocusRect(bool value)
{
    FMustDrawFocusRect = value;
    update();
}

void TCustomImageButton::setMustDrawButtonFrame(bool value)
{
    // Descendants set it while painting: repaint only on a real change.
    if (FMustDrawButtonFrame == value)
        return;
    FMustDrawButtonFrame = value;
    update();
}

void TCustomImageButton::setColor(TColor color)
{
    FColor = color;
    update();
}

void TCustomImageButton::setVisible(bool visible)
{
    // VisibleChanging runs only when the requested state differs from isVisible(), and always
    // before the base class applies the change.
    if (visible != isVisible())
        VisibleChanging();
    QAbstractButton::setVisible(visible);
}

QSize TCustomImageButton::sizeHint() const
{
    return QSize(75, 25);
}

void TCustomImageButton::DrawButtonFrame(const TDrawItemStruct &drawItem, QRect &rect)
{
    if (!FMustDrawButtonFrame)
        return;
    QPainter &painter = *drawItem.painter;
    const QPalette &palette = this->palette();
    // When DisableDrawDown is set, a pressed button keeps the raised frame.
    const bool sunken = drawItem.pressed && !FDisableDrawDown;
    const QColor light = palette.color(QPalette::Light);
    const QColor dark = palette.color(QPalette::Shadow);
    const QRect frame = rect;
    painter.setPen(sunken ? dark : light);
    painter.drawLine(frame.topLeft(), frame.topRight());
    painter.drawLine(frame.topLeft(), frame.bottomLeft());
    painter.setPen(sunken ? light : dark);
    painter.drawLine(frame.bottomLeft(), frame.bottomRight());
    painter.drawLine(frame.topRight(), frame.bottomRight());
    // The frame is one pixel wide, so the content area loses one pixel on each side.
    rect.adjust(1, 1, -1, -1);
}

void TCustomImageButton::MouseEnter()
{
    // A repeated enter does nothing, and so does entering a disabled button. MouseInControl
    // therefore stays false, and a later MouseLeave returns early without firing.
    if (FMouseInControl || !isEnabled())
        return;
    FMouseInControl = true;
    update();
    if (FOnMouseEnter)
        Application().guard([this] { FOnMouseEnter(this); }, this);
}

void TCustomImageButton::MouseLeave()
{
    if (!FMouseInControl)
        return;
    FMouseInControl = false;
    update();
    if (FOnMouseLeave)
        Application().guard([this] { FOnMouseLeave(this); }, this);
}

void TCustomImageButton::EnabledChanged()
{
    update();
}

void TCustomImageButton::VisibleChanging() {}

void TCustomImageButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect rect = this->rect();
    // The background is left unfilled only for a flat button with colour clBtnFace, so whatever
    // lies behind it shows through.
    if (!FFlat || FColor != clBtnFace)
        painter.fillRect(rect, kvt::toQColor(FColor));
    TDrawItemStruct drawItem;
    drawItem.painter = &painter;
    drawItem.itemRect = rect;
    drawItem.pressed = isDown();
    drawItem.focused = hasFocus();
    drawItem.enabled = isEnabled();
    // DrawButtonFrame may shrink rect, so the image, text and focus rectangle below are placed
    // inside the frame.
    DrawButtonFrame(drawItem, rect);

    const bool pressedLook = drawItem.pressed && !FDisableDrawDown;
    // While pressed, the image and text move one pixel down and to the right, unless
    // DisableDrawDown is set.
    const QPoint shift = pressedLook ? QPoint(1, 1) : QPoint(0, 0);
    int textLeft = rect.left();
    // The image is drawn only when it is visible, an image list is set and the index is within the
    // list.
    if (FImageVisible && FImages && FImageIndex >= 0 && FImageIndex < FImages->Count()) {
        const bool alone = text().isEmpty();
        // With no text, the image is centred horizontally; for example, a 73-pixel-wide rect and a
        // 16-pixel image give an offset of 28. Otherwise it starts FMargin pixels from the left,
        // or 4 pixels when Margin is negative.
        const int x = alone ? rect.left() + (rect.width() - FImages->Width()) / 2
                            : rect.left() + (FMargin >= 0 ? FMargin : 4);
        const int y = rect.top() + (rect.height() - FImages->Height()) / 2;
        FImages->Draw(painter, x + shift.x(), y + shift.y(), FImageIndex, isEnabled());
        // The text starts after the image plus Spacing. For example, a margin of 4, a width of 16
        // and a spacing of 4 start it 24 pixels into the content area.
        textLeft = x + FImages->Width() + FSpacing;
    }
    if (!text().isEmpty()) {
        painter.setPen(
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        const QRect textRect(QPoint(textLeft, rect.top()), rect.bottomRight());
        // TextShowMnemonic turns an ampersand in the text into an underline under the next
        // character instead of showing it.
        painter.drawText(textRect.translated(shift),
                         int(FAlignment) | (FWordWrap ? int(Qt::TextWordWrap) : 0) | Qt::TextShowMnemonic,
                         text());
    }
    if (FMustDrawFocusRect && hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // The focus rectangle sits two pixels inside the content area.
        option.rect = rect.adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void TCustomImageButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    MouseEnter();
}

void TCustomImageButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    MouseLeave();
}

void TCustomImageButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        EnabledChanged();
}
