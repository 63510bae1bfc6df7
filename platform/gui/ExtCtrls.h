#pragma once

// Panel with inner and outer bevels, and the shape (the round lamp of the connection dialog).

#include "platform/gui/Graphics.h"

#include <QFrame>
#include <QWidget>

enum class TBevelCut : quint8
{
    bvNone = 0,
    bvLowered = 1,
    bvRaised = 2,
    bvSpace = 3
};

// A panel draws its outer, then its inner bevel (each BevelWidth wide) and its caption centred.
// Aligned children are arranged inside the bevels.
class TPanel : public QFrame
{
public:
    explicit TPanel(QWidget *parent = nullptr, const QString &name = QString());

    TBevelCut BevelInner() const { return FBevelInner; }
    void setBevelInner(TBevelCut bevel);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void setBevelOuter(TBevelCut bevel);
    int BevelWidth() const { return FBevelWidth; }
    void setBevelWidth(int width);

    const QString &Caption() const { return FCaption; }
    void setCaption(const QString &caption);
    // True: the parent's background shows through (nothing is filled).
    bool ParentBackground() const { return !autoFillBackground(); }
    void setParentBackground(bool value) { setAutoFillBackground(!value); }
    void setColor(TColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateMargins();

    TBevelCut FBevelInner = TBevelCut::bvNone;
    TBevelCut FBevelOuter = TBevelCut::bvRaised;
    int FBevelWidth = 1;
    QString FCaption;
};

enum class TShapeType : quint8
{
    stRectangle = 0,
    stSquare = 1,
    stRoundRect = 2,
    stRoundSquare = 3,
    stEllipse = 4,
    stCircle = 5
};

class TShape : public QWidget
{
public:
    explicit TShape(QWidget *parent = nullptr, const QString &name = QString());

    TShapeType Shape() const { return FShape; }
    void setShape(TShapeType shape);
    // The brush colour (platform colour value), read back by the program as state.
    TColor BrushColor() const { return FBrushColor; }
    void setBrushColor(TColor color);
    TColor PenColor() const { return FPenColor; }
    void setPenColor(TColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TShapeType FShape = TShapeType::stRectangle;
    TColor FBrushColor = clWhite;
    TColor FPenColor = clBlack;
};
