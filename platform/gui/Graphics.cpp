/*
 * Converts platform colour values to QColor and back. System colours are resolved through the
 * current application palette, and plain colours are unpacked byte by byte.
 */
#include "platform/gui/Graphics.h"

#include <QGuiApplication>
#include <QPalette>

namespace kvt {

QColor toQColor(TColor color)
{
    // A colour counts as a system colour only when its whole top byte is set. The low byte then
    // picks the palette role, for example clWindow gives Base. Indexes not listed, such as
    // clBtnFace, fall back to Button.
    if ((color & clSystemColor) == clSystemColor) {
        const QPalette palette = QGuiApplication::palette();
        switch (color & 0xFF) {
        case 5:
            return palette.color(QPalette::Base);
        case 8:
            return palette.color(QPalette::WindowText);
        case 13:
            return palette.color(QPalette::Highlight);
        case 16:
            return palette.color(QPalette::Dark);
        case 20:
            return palette.color(QPalette::Light);
        case 22:
            return palette.color(QPalette::Midlight);
        case 24:
            return palette.color(QPalette::ToolTipBase);
        default:
            return palette.color(QPalette::Button);
        }
    }
    if (color == clNone)
        return QColor(Qt::transparent);
    // For example, clYellow (0x00FFFF) gives red 255, green 255 and blue 0.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor fromQColor(const QColor &color)
{
    return TColor(color.red() | (color.green() << 8) | (color.blue() << 16));
}

} // namespace kvt
