#pragma once

// An image list: pictures of one size, addressed by index (toolbars and buttons draw from it).

#include <QIcon>
#include <QImage>
#include <QObject>

#include <vector>

class QPainter;

enum class TDrawingStyle : quint8
{
    dsFocus = 0,
    dsSelected = 1,
    dsNormal = 2,
    dsTransparent = 3
};

class TImageList : public QObject
{
public:
    explicit TImageList(QObject *owner = nullptr, int width = 16, int height = 16);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Changing the size clears the list, as on the platform.
    void setSize(int width, int height);
    int Count() const { return int(FImages.size()); }

    TDrawingStyle DrawingStyle() const { return FDrawingStyle; }
    void setDrawingStyle(TDrawingStyle style) { FDrawingStyle = style; }

    // Adds a picture, scaled to the list's size when it differs; returns its index.
    int Add(const QImage &image);
    // Adds an icon. Raises EInvalidOperation ("Ungültige Bildgröße") when the icon is smaller than
    // the list's images; a larger one is scaled down.
    int AddIcon(const QImage &icon);
    void Delete(int index);
    void Clear();

    // The picture at index (the list's size); raises EListError for an index out of range.
    QImage GetImage(int index) const;
    QIcon GetIcon(int index) const;
    QPixmap GetBitmap(int index) const;
    void Draw(QPainter &painter, int x, int y, int index, bool enabled = true) const;

private:
    void checkIndex(int index) const;

    int FWidth;
    int FHeight;
    TDrawingStyle FDrawingStyle = TDrawingStyle::dsNormal;
    std::vector<QImage> FImages;
};
