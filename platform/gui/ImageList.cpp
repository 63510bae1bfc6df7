/*
 * TImageList stores images converted to ARGB32, all scaled to one size, FWidth by FHeight. Add
 * returns the new index, and indexed reads and Delete throw EListError for an out-of-range index,
 * while Draw skips such an index without error. Changing the size empties the list.
 */
#include "platform/gui/ImageList.h"

#include "platform/rtl/Exceptions.h"

#include <QPainter>
#include <QPixmap>

TImageList::TImageList(QObject *owner, int width, int height) : QObject(owner), FWidth(width), FHeight(height)
{}

void TImageList::setSize(int width, int height)
{
    if (width == FWidth && height == FHeight)
        return;
    FWidth = width;
    FHeight = height;
    // Stored images have the old size, so they are discarded rather than kept at a mismatched
    // size.
    Clear();
}

int TImageList::Add(const QImage &image)
{
    QImage converted = image.convertToFormat(QImage::Format_ARGB32);
    if (converted.size() != QSize(FWidth, FHeight))
        converted = converted.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    FImages.push_back(converted);
    return Count() - 1;
}

int TImageList::AddIcon(const QImage &icon)
{
    // AddIcon rejects null images and images smaller than the list size. Larger ones are accepted
    // and scaled down by Add.
    if (icon.isNull() || icon.width() < FWidth || icon.height() < FHeight)
        throw EInvalidOperation(QStringLiteral("Ungültige Bildgröße"));
    return Add(icon);
}

void TImageList::Delete(int index)
{
    checkIndex(index);
    FImages.erase(FImages.begin() + index);
}

void TImageList::Clear()
{
    FImages.clear();
}

void TImageList::checkIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index));
}

QImage TImageList::GetImage(int index) const
{
    checkIndex(index);
    return FImages[size_t(index)];
}

QIcon TImageList::GetIcon(int index) const
{
    return QIcon(GetBitmap(index));
}

QPixmap TImageList::GetBitmap(int index) const
{
    return QPixmap::fromImage(GetImage(index));
}

void TImageList::Draw(QPainter &painter, int x, int y, int index, bool enabled) const
{
    if (index < 0 || index >= Count())
        return;
    QPixmap pixmap = GetBitmap(index);
    if (!enabled) {
        // The disabled look is the one the current style produces for an icon's Disabled mode.
        pixmap = QIcon(pixmap).pixmap(pixmap.size(), QIcon::Disabled);
    }
    painter.drawPixmap(x, y, pixmap);
}
