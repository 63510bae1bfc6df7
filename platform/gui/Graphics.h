#pragma once

// Colours as the platform stores them: a 32-bit value with red in the low byte and blue in the
// third (red 255, yellow 65535, green 32768, grey 8421504); values with the high bit set name
// system colours (clBtnFace, clWindow ...), resolved through the application palette.

#include <QColor>

using TColor = qint32;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;

constexpr TColor clSystemColor = qint32(0xFF000000);
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clInfoBk = clSystemColor | 24;

namespace kvt {

QColor toQColor(TColor color);
// The platform value of a colour (never a system colour).
TColor fromQColor(const QColor &color);

} // namespace kvt
