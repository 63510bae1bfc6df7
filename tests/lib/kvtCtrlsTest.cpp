/*
 * Checks TKVTJvImgBtn's painting and hover tracking. It grabs the button's image and compares its
 * bottom-right pixel with the palette's shadow colour to tell whether a frame is drawn. Mouse
 * entry is simulated by sending an enter event directly, and leaving is triggered by disabling or
 * hiding the button.
 */
#include "lib/kvtCtrls.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QColor cornerPixel(QWidget &button)
{
    // The bottom-right pixel is where the frame's shadow line would be drawn.
    return button.grab().toImage().pixelColor(button.width() - 1, button.height() - 1);
}

// The frame's shadow line, allowing for the rounding of the grabbed picture.
bool isShadow(QColor pixel, QColor shadow)
{
    // Each channel may differ by less than 12 from the shadow colour.
    return qAbs(pixel.red() - shadow.red()) < 12 && qAbs(pixel.green() - shadow.green()) < 12 &&
           qAbs(pixel.blue() - shadow.blue()) < 12;
}

void enter(QWidget &button)
{
    // Sent straight to the button, so no real mouse or cursor movement is needed.
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), button.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&button, &event);
}

} // namespace

TEST(KVTJvImgBtn, FlatButtonShowsItsFrameOnlyWhileTheMouseIsOverIt)
{
    QWidget window;
    window.resize(200, 100);
    auto *button = new TKVTJvImgBtn(&window, QStringLiteral("KVTJvImgBtn_test"));
    button->setGeometry(10, 10, 40, 30);
    button->setFlat(true);
    int leaves = 0;
    button->setOnMouseLeave([&](QObject *) { ++leaves; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QColor shadow = button->palette().color(QPalette::Shadow);

    EXPECT_FALSE(isShadow(cornerPixel(*button), shadow));
    // A flat button draws no frame until the mouse is over it.
    EXPECT_FALSE(button->MustDrawButtonFrame());

    enter(*button);
    EXPECT_TRUE(button->MouseInControl());
    EXPECT_TRUE(isShadow(cornerPixel(*button), shadow));
    EXPECT_TRUE(button->MustDrawButtonFrame());

    button->setEnabled(false);
    // Disabling ends the hover state and fires OnMouseLeave exactly once, and the frame
    // disappears.
    EXPECT_FALSE(button->MouseInControl());
    EXPECT_EQ(leaves, 1);
    EXPECT_FALSE(isShadow(cornerPixel(*button), shadow));

    button->setEnabled(true);
    enter(*button);
    EXPECT_TRUE(button->MouseInControl());
    button->setVisible(false);
    // Hiding the button clears the hover state as well.
    EXPECT_FALSE(button->MouseInControl());
}

TEST(KVTJvImgBtn, ButtonWithoutFrameSwitchShowsOnlyItsImage)
{
    QWidget window;
    auto *button = new TKVTJvImgBtn(&window);
    button->setGeometry(0, 0, 40, 30);
    button->setDisableDrawDown(true);
    button->setMustDrawFocusRect(false);
    button->setMustDrawButtonFrame(false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    enter(*button);
    // With the frame switched off, even hovering draws no shadow. The remaining checks pin the
    // button's defaults.
    EXPECT_FALSE(isShadow(cornerPixel(*button), button->palette().color(QPalette::Shadow)));
    EXPECT_EQ(button->Spacing(), 4);
    EXPECT_EQ(button->ImageIndex(), -1);
    EXPECT_EQ(button->Margin(), -1);
    EXPECT_TRUE(button->WordWrap());
}
