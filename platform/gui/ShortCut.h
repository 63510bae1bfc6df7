#pragma once

// Keyboard shortcuts as the platform stores them: a virtual key code plus 0x2000 for Shift,
// 0x4000 for Ctrl and 0x8000 for Alt (Ctrl+W is 16471). Key texts use the German key naming
// ("Strg+1", "Umsch+Entf", "Strg+Num 1"). The digits of the main keyboard and those of the numeric
// keypad are different keys: Qt marks the keypad ones with Qt::KeypadModifier.

#include <QKeyCombination>
#include <QString>

class QKeyEvent;

using TShortCut = quint16;

namespace kvt {

constexpr TShortCut scNone = 0;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

// Virtual key codes used by the library.
namespace vk {
constexpr quint8 Back = 0x08, Tab = 0x09, Return = 0x0D, Escape = 0x1B, Space = 0x20, Prior = 0x21,
                 Next = 0x22, End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28,
                 Insert = 0x2D, Delete = 0x2E, Numpad0 = 0x60, Multiply = 0x6A, Add = 0x6B, Subtract = 0x6D,
                 Decimal = 0x6E, Divide = 0x6F, F1 = 0x70;
} // namespace vk

TShortCut ShortCut(quint8 virtualKey, Qt::KeyboardModifiers modifiers);

// The shortcut a key press stands for; scNone for keys without a virtual key code (modifiers alone).
TShortCut shortCutFromKeyEvent(const QKeyEvent &event);

// The Qt key combination a shortcut is typed as (keypad keys carry Qt::KeypadModifier).
QKeyCombination toKeyCombination(TShortCut shortCut);

// German key text ("Strg+W", "Strg+Num 1", "Entf"); the empty text for scNone.
QString ShortCutToText(TShortCut shortCut);

// Reads a key text in the German naming (English modifier names are accepted as well); scNone when
// the text names no key. Letters and digits stand for the keys of the main keyboard.
TShortCut TextToShortCut(const QString &text);

} // namespace kvt
