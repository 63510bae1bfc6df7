/*
 * Draws the pictures of the shared image lists in code. drawPictogram makes a transparent ARGB
 * image of the requested size, fits a centred square drawing area into it and hands that area to
 * one drawing function per pictogram; every pen width and offset is a fraction of the area width,
 * so a picture scales with its list. The variant number changes only the generic picture.
 */
#include "lib/FormFunk.h"

#include <QPainter>
#include <QPainterPath>

namespace kvt {
namespace {

// A square drawing area centred in the picture, with a margin.
QRectF glyphArea(int width, int height)
{
    // The side is 80 % of the shorter edge: 30 × 22 gives a side of 17.6 at left 6.2, top 2.2.
    const qreal side = qMin(width, height) * 0.8;
    return QRectF((width - side) / 2.0, (height - side) / 2.0, side, side);
}

void drawClose(QPainter &painter, const QRectF &area)
{
    // A red cross whose pen is a sixth of the area width, with round ends.
    painter.setPen(QPen(QColor(200, 30, 30), area.width() / 6.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(area.topLeft(), area.bottomRight());
    painter.drawLine(area.topRight(), area.bottomLeft());
}

void drawEdit(QPainter &painter, const QRectF &area)
{
    // A pencil lying from bottom left to top right.
    const qreal w = area.width();
    QPainterPath pencil;
    pencil.moveTo(area.left(), area.bottom());
    pencil.lineTo(area.left() + w * 0.1, area.bottom() - w * 0.3);
    pencil.lineTo(area.right() - w * 0.2, area.top());
    pencil.lineTo(area.right(), area.top() + w * 0.2);
    pencil.lineTo(area.left() + w * 0.3, area.bottom() - w * 0.1);
    pencil.closeSubpath();
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.setBrush(QColor(240, 190, 40));
    painter.drawPath(pencil);
}

void drawDiscard(QPainter &painter, const QRectF &area)
{
    // A curved arrow turning back (undo).
    const qreal w = area.width();
    painter.setPen(QPen(QColor(30, 80, 190), w / 7.0, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QRectF arc = area.adjusted(w * 0.15, w * 0.2, -w * 0.05, -w * 0.1);
    // Qt angles are in sixteenths of a degree: the arc starts at the top (90°) and its negative
    // span of 200° runs clockwise.
    painter.drawArc(arc, 90 * 16, -200 * 16);
    QPainterPath head;
    // The head sits where the arc starts, at its top middle: a triangle 0.36·w high pointing left,
    // with its tip 0.3·w from its back edge.
    const QPointF tip(arc.center().x(), arc.top());
    head.moveTo(tip + QPointF(-w * 0.3, 0));
    head.lineTo(tip + QPointF(0, -w * 0.18));
    head.lineTo(tip + QPointF(0, w * 0.18));
    head.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 80, 190));
    painter.drawPath(head);
}

void drawConfirm(QPainter &painter, const QRectF &area)
{
    const qreal w = area.width();
    painter.setPen(QPen(QColor(20, 150, 40), w / 6.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(area.left() + w * 0.05, area.top() + w * 0.55),
                                    QPointF(area.left() + w * 0.4, area.bottom() - w * 0.05),
                                    QPointF(area.right() - w * 0.02, area.top() + w * 0.08)}));
}

void drawWarning(QPainter &painter, const QRectF &area)
{
    QPainterPath triangle;
    triangle.moveTo(area.center().x(), area.top());
    triangle.lineTo(area.right(), area.bottom());
    triangle.lineTo(area.left(), area.bottom());
    triangle.closeSubpath();
    painter.setPen(QPen(QColor(120, 80, 0), 1));
    painter.setBrush(QColor(250, 200, 0));
    painter.drawPath(triangle);
    const qreal w = area.width();
    // The stroke is never thinner than 1.5: a 16 × 16 picture has a side of 12.8, and 12.8 / 9 ≈
    // 1.42 would be rounded up to 1.5.
    painter.setPen(QPen(Qt::black, qMax<qreal>(1.5, w / 9.0), Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(area.center().x(), area.top() + w * 0.35),
                     QPointF(area.center().x(), area.bottom() - w * 0.3));
    // The dot under the bar completes the exclamation mark.
    painter.drawPoint(QPointF(area.center().x(), area.bottom() - w * 0.13));
}

void drawGeneric(QPainter &painter, const QRectF &area, int variant)
{
    // A small coloured sheet with a mark that differs from picture to picture.
    const QColor colour = QColor::fromHsv((variant * 47) % 360, 120, 210);
    painter.setPen(QPen(colour.darker(170), 1));
    painter.setBrush(colour);
    // Inset by one pixel so the outline is not cut at the area edge.
    painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 2, 2);
    painter.setPen(QPen(colour.darker(250), 1));
    const qreal step = area.height() / 5.0;
    // Between one and three lines: variant % 3 + 1.
    for (int line = 1; line <= 1 + variant % 3; ++line)
        painter.drawLine(QPointF(area.left() + 3, area.top() + step * line),
                         QPointF(area.right() - 3, area.top() + step * line));
}

} // namespace

QImage drawPictogram(Pictogram pictogram, int width, int height, int variant)
{
    // A new QImage holds uninitialised pixels, so the fill gives transparency wherever nothing is
    // drawn.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = glyphArea(width, height);
    switch (pictogram) {
    case Pictogram::Close:
        drawClose(painter, area);
        break;
    case Pictogram::Edit:
        drawEdit(painter, area);
        break;
    case Pictogram::Discard:
        drawDiscard(painter, area);
        break;
    case Pictogram::Confirm:
        drawConfirm(painter, area);
        break;
    case Pictogram::Warning:
        drawWarning(painter, area);
        break;
    case Pictogram::Generic:
        drawGeneric(painter, area, variant);
        break;
    }
    return image;
}

} // namespace kvt
