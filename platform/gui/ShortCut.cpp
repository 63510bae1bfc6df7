/*
 * Converts between three forms of a keyboard shortcut: Qt key events and key combinations, the
 * packed TShortCut value (a virtual key in the low byte plus the scShift, scCtrl and scAlt bits),
 * and German display text such as Strg+Entf. Letters, digits, keypad digits and F1 to F24 are
 * mapped by arithmetic on contiguous ranges; other keys go through the namedKeys table, whose
 * German names ShortCutToText writes. TextToShortCut strips modifier prefixes and then resolves
 * the key name, also accepting the aliases table and English modifier names.
 */
#include "platform/gui/ShortCut.h"

#include <QKeyEvent>

#include <array>

namespace kvt {
namespace {

// The keypad flag marks keys that count only on the numeric keypad, so the same Qt key from the
// main keyboard does not match the row.
struct NamedKey
{
    quint8 virtualKey;
    Qt::Key qtKey;
    bool keypad;
    const char *germanName;
};

// Keys other than letters, digits and function keys. The first name is the one written.
constexpr std::array namedKeys{
    NamedKey{vk::Back, Qt::Key_Backspace, false, "Rück"},
    NamedKey{vk::Tab, Qt::Key_Tab, false, "Tab"},
    NamedKey{vk::Return, Qt::Key_Return, false, "Eingabe"},
    NamedKey{vk::Escape, Qt::Key_Escape, false, "Esc"},
    NamedKey{vk::Space, Qt::Key_Space, false, "Leer"},
    NamedKey{vk::Prior, Qt::Key_PageUp, false, "BildAuf"},
    NamedKey{vk::Next, Qt::Key_PageDown, false, "BildAb"},
    NamedKey{vk::End, Qt::Key_End, false, "Ende"},
    NamedKey{vk::Home, Qt::Key_Home, false, "Pos1"},
    NamedKey{vk::Left, Qt::Key_Left, false, "Links"},
    NamedKey{vk::Up, Qt::Key_Up, false, "Auf"},
    NamedKey{vk::Right, Qt::Key_Right, false, "Rechts"},
    NamedKey{vk::Down, Qt::Key_Down, false, "Ab"},
    NamedKey{vk::Insert, Qt::Key_Insert, false, "Einfg"},
    NamedKey{vk::Delete, Qt::Key_Delete, false, "Entf"},
    NamedKey{vk::Multiply, Qt::Key_Asterisk, true, "Num *"},
    NamedKey{vk::Add, Qt::Key_Plus, true, "Num +"},
    NamedKey{vk::Subtract, Qt::Key_Minus, true, "Num -"},
    NamedKey{vk::Decimal, Qt::Key_Comma, true, "Num ,"},
    NamedKey{vk::Divide, Qt::Key_Slash, true, "Num /"},
};

// Alternative spellings accepted when reading.
struct Alias
{
    const char *name;
    quint8 virtualKey;
};
// Consulted only after the German names, case-insensitively; Num . is another spelling for the
// keypad decimal, which is written as Num ,.
constexpr std::array aliases{
    Alias{"Enter", vk::Return}, Alias{"Return", vk::Return},  Alias{"Escape", vk::Escape},
    Alias{"Space", vk::Space},  Alias{"Bild auf", vk::Prior}, Alias{"Bild ab", vk::Next},
    Alias{"PgUp", vk::Prior},   Alias{"PgDn", vk::Next},      Alias{"End", vk::End},
    Alias{"Home", vk::Home},    Alias{"Left", vk::Left},      Alias{"Up", vk::Up},
    Alias{"Right", vk::Right},  Alias{"Down", vk::Down},      Alias{"Ins", vk::Insert},
    Alias{"Del", vk::Delete},   Alias{"Backspace", vk::Back}, Alias{"Num .", vk::Decimal},
};

// Letters map to their upper-case ASCII code and main-row digits to theirs, so Qt::Key_C gives
// 'C'; keypad digits count up from vk::Numpad0 and F-keys from vk::F1. Returns 0 for a key it
// cannot express.
quint8 virtualKeyOf(int qtKey, bool keypad)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return quint8('A' + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return quint8((keypad ? vk::Numpad0 : '0') + (qtKey - Qt::Key_0));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return quint8(vk::F1 + (qtKey - Qt::Key_F1));
    // Keypad Enter maps to Return, so both Enter keys give the same shortcut.
    if (qtKey == Qt::Key_Enter)
        return vk::Return;
    // Only the keypad period means decimal; a main-row period matches no row below and gives 0.
    if (qtKey == Qt::Key_Period && keypad)
        return vk::Decimal;
    // A non-keypad row matches whatever the keypad flag; Qt::Key_Plus from the main row finds the
    // Num + row but is refused because that row requires the keypad.
    for (const NamedKey &named : namedKeys)
        if (named.qtKey == qtKey && (!named.keypad || keypad))
            return named.virtualKey;
    return 0;
}

// A press of only a modifier yields no shortcut instead of an unmapped key.
bool isModifierKey(int qtKey)
{
    return qtKey == Qt::Key_Control || qtKey == Qt::Key_Shift || qtKey == Qt::Key_Alt ||
           qtKey == Qt::Key_Meta || qtKey == Qt::Key_AltGr;
}

// Meta and keypad modifiers are dropped; only the three bits the packed form holds are kept.
TShortCut modifierBits(Qt::KeyboardModifiers modifiers)
{
    TShortCut bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= scShift;
    if (modifiers & Qt::ControlModifier)
        bits |= scCtrl;
    if (modifiers & Qt::AltModifier)
        bits |= scAlt;
    return bits;
}

// Display inverse of virtualKeyOf: keypad digits print as Num 0 to Num 9 and F-keys as F1 to F24;
// a code with no name gives an empty string.
QString keyName(quint8 virtualKey)
{
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return QString(QChar(virtualKey));
    if (virtualKey >= '0' && virtualKey <= '9')
        return QString(QChar(virtualKey));
    if (virtualKey >= vk::Numpad0 && virtualKey <= vk::Numpad0 + 9)
        return QStringLiteral("Num %1").arg(virtualKey - vk::Numpad0);
    if (virtualKey >= vk::F1 && virtualKey < vk::F1 + 24)
        return QStringLiteral("F%1").arg(virtualKey - vk::F1 + 1);
    for (const NamedKey &named : namedKeys)
        if (named.virtualKey == virtualKey)
            return QString::fromUtf8(named.germanName);
    return QString();
}

// Single letters or digits in any case give their upper-case code; F plus 1 to 24 gives an F-key,
// so f12 gives vk::F1 + 11; Num plus one digit, spaces ignored, gives a keypad digit, so num7 and
// Num 7 both work. Other names must equal a German name or an alias apart from case; 0 means not
// recognised.
quint8 virtualKeyOfName(const QString &name)
{
    if (name.size() == 1) {
        const QChar c = name.at(0).toUpper();
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            return quint8(c.unicode());
    }
    if (name.size() >= 2 && (name.at(0) == u'F' || name.at(0) == u'f')) {
        bool ok = false;
        const int n = name.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 24)
            return quint8(vk::F1 + n - 1);
    }
    QString compact = name;
    compact.remove(u' ');
    // The size of 4 after removing spaces allows one digit only, so Num 10 falls through and is
    // rejected.
    if (compact.size() == 4 && compact.startsWith(QStringLiteral("Num"), Qt::CaseInsensitive) &&
        compact.at(3).isDigit())
        return quint8(vk::Numpad0 + compact.at(3).digitValue());
    for (const NamedKey &named : namedKeys)
        if (name.compare(QString::fromUtf8(named.germanName), Qt::CaseInsensitive) == 0)
            return named.virtualKey;
    for (const Alias &alias : aliases)
        if (name.compare(QString::fromUtf8(alias.name), Qt::CaseInsensitive) == 0)
            return alias.virtualKey;
    return 0;
}

} // namespace

TShortCut ShortCut(quint8 virtualKey, Qt::KeyboardModifiers modifiers)
{
    return TShortCut(virtualKey | modifierBits(modifiers));
}

// Returns scNone for a bare modifier press or any key virtualKeyOf cannot map; the event's keypad
// modifier decides between keypad and main-keyboard codes.
TShortCut shortCutFromKeyEvent(const QKeyEvent &event)
{
    if (isModifierKey(event.key()))
        return scNone;
    const quint8 virtualKey = virtualKeyOf(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
    return virtualKey == 0 ? scNone : ShortCut(virtualKey, event.modifiers());
}

// Keypad digits and keypad rows of namedKeys regain Qt::KeypadModifier; an unknown code yields
// Qt::Key_unknown with the modifiers kept.
QKeyCombination toKeyCombination(TShortCut shortCut)
{
    const quint8 virtualKey = quint8(shortCut & 0xFF);
    Qt::KeyboardModifiers modifiers;
    if (shortCut & scShift)
        modifiers |= Qt::ShiftModifier;
    if (shortCut & scCtrl)
        modifiers |= Qt::ControlModifier;
    if (shortCut & scAlt)
        modifiers |= Qt::AltModifier;
    Qt::Key key = Qt::Key_unknown;
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        key = Qt::Key(Qt::Key_A + (virtualKey - 'A'));
    else if (virtualKey >= '0' && virtualKey <= '9')
        key = Qt::Key(Qt::Key_0 + (virtualKey - '0'));
    else if (virtualKey >= vk::Numpad0 && virtualKey <= vk::Numpad0 + 9) {
        key = Qt::Key(Qt::Key_0 + (virtualKey - vk::Numpad0));
        modifiers |= Qt::KeypadModifier;
    } else if (virtualKey >= vk::F1 && virtualKey < vk::F1 + 24)
        key = Qt::Key(Qt::Key_F1 + (virtualKey - vk::F1));
    else
        for (const NamedKey &named : namedKeys)
            if (named.virtualKey == virtualKey) {
                key = named.qtKey;
                if (named.keypad)
                    modifiers |= Qt::KeypadModifier;
                break;
            }
    return QKeyCombination(modifiers, key);
}

// Modifiers are written in the fixed order Umsch, Strg, Alt before the key name, so Ctrl+Shift
// with vk::Delete gives Umsch+Strg+Entf; a key without a name gives empty text whatever modifiers
// are set.
QString ShortCutToText(TShortCut shortCut)
{
    const QString name = keyName(quint8(shortCut & 0xFF));
    if (name.isEmpty())
        return QString();
    QString text;
    if (shortCut & scShift)
        text += QStringLiteral("Umsch+");
    if (shortCut & scCtrl)
        text += QStringLiteral("Strg+");
    if (shortCut & scAlt)
        text += QStringLiteral("Alt+");
    return text + name;
}

// Example: Strg+Umsch+F5 loses Strg+ and then, later in the same pass, Umsch+; a second pass
// strips nothing, and F5 resolves to vk::F1 + 4.
TShortCut TextToShortCut(const QString &text)
{
    struct Modifier
    {
        const char *name;
        TShortCut bit;
    };
    static constexpr std::array modifiers{Modifier{"Strg+", scCtrl},   Modifier{"Ctrl+", scCtrl},
                                          Modifier{"Umsch+", scShift}, Modifier{"Umschalt+", scShift},
                                          Modifier{"Shift+", scShift}, Modifier{"Alt+", scAlt}};
    QString rest = text.trimmed();
    TShortCut bits = 0;
    // Passes repeat until one strips nothing, so modifiers may come in any order and mix German
    // and English names.
    for (bool found = true; found;) {
        found = false;
        for (const Modifier &modifier : modifiers) {
            const QString prefix = QString::fromUtf8(modifier.name);
            // A prefix is stripped only when something follows it, so Alt+ alone stays as the key
            // name and is rejected.
            if (rest.size() > prefix.size() && rest.startsWith(prefix, Qt::CaseInsensitive)) {
                bits |= modifier.bit;
                rest = rest.mid(prefix.size());
                found = true;
            }
        }
    }
    // An unrecognised key name gives scNone even when modifiers were found.
    const quint8 virtualKey = virtualKeyOfName(rest);
    return virtualKey == 0 ? scNone : TShortCut(virtualKey | bits);
}

} // namespace kvt
