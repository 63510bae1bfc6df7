#pragma once

// The base of the image button: a push button that draws a picture from an image list, optionally
// flat, with hot tracking, and with switches for the pressed look, the focus rectangle and the
// button frame. Descendants change the frame painting (DrawButtonFrame) and react to the enabled
// state and visibility changes through the virtual hooks below.

#include "platform/gui/Graphics.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>

class QPainter;
#include "platform/gui/ImageList.h"

// What the frame painting is given about the button being drawn.
struct TDrawItemStruct
{
    QPainter *painter = nullptr;
    QRect itemRect;
    bool pressed = false;
    bool focused = false;
    bool enabled = true;
};

enum class TImageButtonLayout : quint8
{
    blGlyphLeft = 0,
    blGlyphRight = 1,
    blGlyphTop = 2,
    blGlyphBottom = 3
};

class TCustomImageButton : public QAbstractButton
{
public:
    using NotifyEvent = std::function<void(QObject *sender)>;

    explicit TCustomImageButton(QWidget *parent = nullptr, const QString &name = QString());

    TImageList *Images() const { return FImages; }
    void setImages(TImageList *images);
    int ImageIndex() const { return FImageIndex; }
    void setImageIndex(int index);
    bool ImageVisible() const { return FImageVisible; }
    void setImageVisible(bool visible);

    bool Flat() const { return FFlat; }
    void setFlat(bool flat);
    bool HotTrack() const { return FHotTrack; }
    void setHotTrack(bool hotTrack) { FHotTrack = hotTrack; }
    bool DisableDrawDown() const { return FDisableDrawDown; }
    void setDisableDrawDown(bool value) { FDisableDrawDown = value; }
    bool MustDrawFocusRect() const { return FMustDrawFocusRect; }
    void setMustDrawFocusRect(bool value);
    bool MustDrawButtonFrame() const { return FMustDrawButtonFrame; }
    void setMustDrawButtonFrame(bool value);
    int Spacing() const { return FSpacing; }
    void setSpacing(int spacing) { FSpacing = spacing; }
    int Margin() const { return FMargin; }
    void setMargin(int margin) { FMargin = margin; }
    bool WordWrap() const { return FWordWrap; }
    void setWordWrap(bool wordWrap) { FWordWrap = wordWrap; }
    Qt::Alignment Alignment() const { return FAlignment; }
    void setAlignment(Qt::Alignment alignment) { FAlignment = alignment; }
    TImageButtonLayout Layout() const { return FLayout; }
    void setLayout(TImageButtonLayout layout) { FLayout = layout; }
    TColor Color() const { return FColor; }
    void setColor(TColor color);
    TColor HintColor() const { return FHintColor; }
    void setHintColor(TColor color) { FHintColor = color; }

    // True while the mouse is over the button.
    bool MouseInControl() const { return FMouseInControl; }
    // True while the component is being designed (never at run time here).
    bool designing() const { return false; }

    // The click handler (run for user clicks through the standard error display).
    const NotifyEvent &OnClick() const { return FOnClick; }
    void setOnClick(NotifyEvent handler) { FOnClick = std::move(handler); }
    const NotifyEvent &OnMouseEnter() const { return FOnMouseEnter; }
    void setOnMouseEnter(NotifyEvent handler) { FOnMouseEnter = std::move(handler); }
    const NotifyEvent &OnMouseLeave() const { return FOnMouseLeave; }
    void setOnMouseLeave(NotifyEvent handler) { FOnMouseLeave = std::move(handler); }

    void setVisible(bool visible) override;
    QSize sizeHint() const override;

protected:
    // Paints the button frame into drawItem.painter around rect and leaves in rect the area inside
    // it. Draws nothing unless MustDrawButtonFrame.
    virtual void DrawButtonFrame(const TDrawItemStruct &drawItem, QRect &rect);
    // The mouse entered / left the button: sets MouseInControl, repaints, fires the event.
    virtual void MouseEnter();
    virtual void MouseLeave();
    // After the enabled state changed.
    virtual void EnabledChanged();
    // Before the visibility changes.
    virtual void VisibleChanging();

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPointer<TImageList> FImages;
    int FImageIndex = -1;
    bool FImageVisible = true;
    bool FFlat = false;
    bool FHotTrack = false;
    bool FDisableDrawDown = false;
    bool FMustDrawFocusRect = true;
    bool FMustDrawButtonFrame = true;
    int FSpacing = 4;
    int FMargin = -1;
    bool FWordWrap = true;
    Qt::Alignment FAlignment = Qt::AlignCenter;
    TImageButtonLayout FLayout = TImageButtonLayout::blGlyphLeft;
    TColor FColor = clBtnFace;
    TColor FHintColor = clInfoBk;
    bool FMouseInControl = false;
    NotifyEvent FOnClick;
    NotifyEvent FOnMouseEnter;
    NotifyEvent FOnMouseLeave;
};
