/*
 * TPanel paints up to two bevels, outer then inner, and centres its caption in the area left
 * inside them. Each bevel is drawn as rings that shrink the rectangle by one pixel per side, and
 * the contents margins are kept equal to the total bevel width so laid-out children sit inside the
 * bevels. TShape draws one outline filled with its brush colour; the square and circle variants
 * are fitted into the largest centred square. Every setter stores its value and schedules a
 * repaint.
 */
#include "platform/gui/ExtCtrls.h"

#include "platform/gui/Controls.h"

#include <QPainter>

namespace {

// The rect is passed by reference and shrinks by one pixel per side for each ring, so after the
// call it holds the area inside the bevel. bvNone leaves it unchanged. For example, width 2 on a
// 100x50 rect leaves 96x46.
void drawBevel(QPainter &painter, QRect &rect, TBevelCut bevel, int width)
{
    if (bevel == TBevelCut::bvNone)
        return;
    const QPalette &palette = static_cast<QWidget *>(painter.device())->palette();
    QColor topLeft = palette.color(QPalette::Light);
    QColor bottomRight = palette.color(QPalette::Dark);
    // A lowered bevel puts the dark colour on the top and left edges. bvSpace gives both edges the
    // button colour, which takes up room without showing any relief.
    if (bevel == TBevelCut::bvLowered)
        std::swap(topLeft, bottomRight);
    if (bevel == TBevelCut::bvSpace)
        topLeft = bottomRight = palette.color(QPalette::Button);
    for (int i = 0; i < width; ++i) {
        painter.setPen(topLeft);
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.drawLine(rect.topRight(), rect.bottomRight());
        rect.adjust(1, 1, -1, -1);
    }
}

} // namespace

TPanel::TPanel(QWidget *parent, const QString &name) : QFrame(parent)
{
    setObjectName(name);
    setAutoFillBackground(true);
    updateMargins();
}

void TPanel::setBevelInner(TBevelCut bevel)
{
    FBevelInner = bevel;
    updateMargins();
}

void TPanel::setBevelOuter(TBevelCut bevel)
{
    FBevelOuter = bevel;
    updateMargins();
}

void TPanel::setBevelWidth(int width)
{
    FBevelWidth = width;
    updateMargins();
}

void TPanel::setCaption(const QString &caption)
{
    FCaption = caption;
    update();
}

void TPanel::setColor(TColor color)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kvt::toQColor(color));
    setPalette(palette);
}

void TPanel::updateMargins()
{
    // Only bevels that are not bvNone take up space. For example, a raised outer and a lowered
    // inner bevel of width 2 give a margin of 4 on each side, the same amount paintEvent uses up.
    const int border = (FBevelOuter != TBevelCut::bvNone ? FBevelWidth : 0) +
                       (FBevelInner != TBevelCut::bvNone ? FBevelWidth : 0);
    setContentsMargins(border, border, border, border);
    kvt::realign(this);
    update();
}

void TPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect rect = this->rect();
    drawBevel(painter, rect, FBevelOuter, FBevelWidth);
    // The outer bevel must be drawn first, because each drawBevel call shrinks rect and the inner
    // bevel is drawn inside what remains.
    drawBevel(painter, rect, FBevelInner, FBevelWidth);
    if (!FCaption.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        // The caption is centred in the area left inside both bevels.
        painter.drawText(rect, Qt::AlignCenter, FCaption);
    }
}

TShape::TShape(QWidget *parent, const QString &name) : QWidget(parent)
{
    setObjectName(name);
}

void TShape::setShape(TShapeType shape)
{
    FShape = shape;
    update();
}

void TShape::setBrushColor(TColor color)
{
    FBrushColor = color;
    update();
}

void TShape::setPenColor(TColor color)
{
    FPenColor = color;
    update();
}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(kvt::toQColor(FPenColor));
    painter.setBrush(kvt::toQColor(FBrushColor));
    // The area is reduced by one pixel so the one-pixel outline's right and bottom edges fall
    // inside the widget.
    QRect area = rect().adjusted(0, 0, -1, -1);
    if (FShape == TShapeType::stSquare || FShape == TShapeType::stRoundSquare ||
        FShape == TShapeType::stCircle) {
        const int side = qMin(area.width(), area.height());
        // For example, a 100x40 area gives a side of 40 and an x offset of 30, so the square is
        // centred horizontally.
        area = QRect(area.x() + (area.width() - side) / 2, area.y() + (area.height() - side) / 2, side, side);
    }
    switch (FShape) {
    case TShapeType::stEllipse:
    case TShapeType::stCircle:
        painter.drawEllipse(area);
        break;
    case TShapeType::stRoundRect:
    case TShapeType::stRoundSquare:
        // The corner radii are a quarter of the width and height, for example 10 for a 40x40
        // square.
        painter.drawRoundedRect(area, area.width() / 4.0, area.height() / 4.0);
        break;
    case TShapeType::stRectangle:
    case TShapeType::stSquare:
        painter.drawRect(area);
        break;
    }
}
