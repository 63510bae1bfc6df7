#pragma once

// What every control of the platform shares: alignment inside the parent (top, bottom, left,
// right, client), anchors that keep a control's distance to the parent's right or bottom edge, and
// focusing that fails loudly the way the platform does. Alignment and anchors work on any QWidget;
// they are kept as properties of the widget and applied whenever the parent's size or the set of
// visible aligned children changes.

#include <QtGlobal>

class QWidget;

enum class TAlign : quint8
{
    alNone = 0,
    alTop = 1,
    alBottom = 2,
    alLeft = 3,
    alRight = 4,
    alClient = 5
};

enum TAnchorKind : quint8
{
    akLeft = 0x01,
    akTop = 0x02,
    akRight = 0x04,
    akBottom = 0x08
};
using TAnchors = quint8;

enum class TDragState : quint8
{
    dsDragEnter = 0,
    dsDragLeave = 1,
    dsDragMove = 2
};

namespace kvt {

TAlign align(const QWidget *control);
void setAlign(QWidget *control, TAlign align);

// The anchors take effect from the control's current position: a right (bottom) anchor keeps the
// present distance to the parent's right (bottom) edge; with the opposite anchor as well the control
// stretches. Set them after placing the control.
TAnchors anchors(const QWidget *control);
void setAnchors(QWidget *control, TAnchors anchors);

// Arranges the aligned children of a widget within its contents rectangle, in the order top,
// bottom, left, right, client, each kind in child order, then applies the anchors.
void realign(QWidget *parent);

// Gives a control the keyboard focus. Raises EInvalidOperation when the control is disabled or not
// visible (also through a parent), as the platform does.
void SetFocus(QWidget *control);
bool Focused(const QWidget *control);

// True when the control and every parent up to its window are enabled and not hidden.
bool enabledAndVisibleChain(const QWidget *control);

} // namespace kvt
