/*
 * Tests conversion between German key texts, stored shortcut numbers and Qt key events, keeping
 * keypad digits apart from main-keyboard digits.
 */
#include "platform/gui/ShortCut.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace kvt;

TEST(ShortCut, GermanKeyTextsReadAndWriteTheStoredCodes)
{
    struct Row
    {
        const char *text;
        TShortCut code;
    };
    // Codes add 16384 for Strg, 8192 for Umsch and 0x8000 for Alt to the key code. For example,
    // Strg+Umsch+F1 is 16384 + 8192 + 112 = 24688.
    const Row rows[] = {
        {"Strg+W", 16471},       {"F1", 112},           {"Strg+Umsch+F1", 24688}, {"Entf", 46},
        {"Strg+1", 16384 + '1'}, {"Strg+Num 1", 16481}, {"Strg+Links", 16421},    {"Alt+X", 0x8000 + 'X'},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(TextToShortCut(QString::fromUtf8(row.text)), row.code) << row.text;
        // Writing a code back to text and reading it again returns the same code.
        EXPECT_EQ(TextToShortCut(ShortCutToText(row.code)), row.code) << row.text;
    }
    // English modifier names are read as well. A text with no key, or an unknown word, gives
    // scNone.
    EXPECT_EQ(TextToShortCut(QStringLiteral("Ctrl+Shift+F1")), 24688);
    EXPECT_EQ(TextToShortCut(QStringLiteral("Strg+")), scNone);
    EXPECT_EQ(TextToShortCut(QStringLiteral("Unsinn")), scNone);
}

TEST(ShortCut, KeypadDigitsAndMainKeyboardDigitsAreDifferentKeys)
{
    const QKeyEvent mainDigit(QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier);
    const QKeyEvent keypadDigit(QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier);
    // KeypadModifier decides between "Strg+1" and "Strg+Num 1", and 16481 converts back with the
    // keypad flag set.
    EXPECT_EQ(shortCutFromKeyEvent(mainDigit), TextToShortCut(QStringLiteral("Strg+1")));
    EXPECT_EQ(shortCutFromKeyEvent(keypadDigit), TextToShortCut(QStringLiteral("Strg+Num 1")));
    EXPECT_EQ(toKeyCombination(16481), QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_1));
    const QKeyEvent controlAlone(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    // A modifier key pressed alone is no shortcut.
    EXPECT_EQ(shortCutFromKeyEvent(controlAlone), scNone);
}
