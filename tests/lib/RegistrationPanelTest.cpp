/*
 * Tests the registration panel, a top-aligned panel with an image part, a main caption and an
 * additional caption. The tests cover its defaults and how main text, additional text and image
 * change the label layout and the panel height. They also cover how a TKVTForm's panel lowers its
 * bevels while that form is active and raises them when another of the program's forms becomes
 * active, and how UpdateRegisteredPanel fills it. The fixture shows the panel in an exposed
 * 300x200 host, so the layout has really run.
 */
#include "lib/U_TKVTForm.h"
#include "platform/gui/Controls.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A solid image, so it is not null; only its size matters to the layout.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::darkBlue);
    return image;
}

class RegistrationPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The panel is top-aligned, so it takes the host's width of 300.
        host.resize(300, 200);
        panel = new TRegistrationPanel(&host);
        host.show();
        // The geometry checks depend on the window having been exposed and laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    QWidget host;
    TRegistrationPanel *panel = nullptr;
};

} // namespace

TEST(RegistrationPanel, FreshPanelIsTopAlignedWithRaisedBevelsAndAnEmptyVisibleImage)
{
    // Without a parent and without any text, the panel shows its constructor's defaults.
    TRegistrationPanel panel(nullptr);
    EXPECT_EQ(panel.width(), 109);
    EXPECT_EQ(panel.pos(), QPoint(0, 0));
    EXPECT_EQ(kvt::align(&panel), TAlign::alTop);
    EXPECT_EQ(panel.BevelInner(), TBevelCut::bvRaised);
    EXPECT_EQ(panel.BevelOuter(), TBevelCut::bvRaised);
    EXPECT_TRUE(panel.Caption().isEmpty());
    EXPECT_FALSE(panel.imagePart()->isHidden());
    EXPECT_TRUE(panel.imagePart()->Picture().isNull());
    EXPECT_FALSE(panel.mainLabel()->isEnabled());
    EXPECT_EQ(panel.mainLabel()->width(), 60);
    EXPECT_EQ(panel.additionalLabel()->width(), 60);
    // The main label starts out disabled, and its disabled text colour is black rather than the
    // greyed default.
    EXPECT_EQ(panel.mainLabel()->palette().color(QPalette::Disabled, QPalette::WindowText),
              QColor(Qt::black));
}

TEST_F(RegistrationPanelTest, ArrangementsFollowImageAndAdditionalText)
{
    // Inside the two raised bevels the free area starts at (2, 2).
    panel->setMainInfo(QStringLiteral("Patient"));
    // With text only, the panel is one line high (20) and as wide as the host (300).
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 300, 20));
    EXPECT_TRUE(panel->imagePart()->isHidden());
    EXPECT_TRUE(panel->additionalLabel()->isHidden());
    // Inside the bevels the main label is 300 - 2*2 = 296 wide and 20 - 2*2 = 16 high, with its
    // text centred.
    EXPECT_EQ(panel->mainLabel()->geometry(), QRect(2, 2, 296, 16));
    EXPECT_TRUE(panel->mainLabel()->alignment() & Qt::AlignHCenter);

    // An additional caption keeps the height at 20. The main label moves to the top and the
    // additional label fills the rest, both still centred.
    panel->setAdditionalInfo(QStringLiteral("Müller"));
    EXPECT_EQ(panel->height(), 20);
    EXPECT_EQ(kvt::align(panel->mainLabel()), TAlign::alTop);
    EXPECT_EQ(panel->mainLabel()->y(), 2);
    EXPECT_FALSE(panel->additionalLabel()->isHidden());
    EXPECT_EQ(kvt::align(panel->additionalLabel()), TAlign::alClient);
    EXPECT_TRUE(panel->additionalLabel()->alignment() & Qt::AlignHCenter);

    // A 30x30 picture makes the panel 40 high. The image part sits at (2,2), 30 wide and 40 - 4 =
    // 36 high. The captions start at x 35 (image edge 32 plus 3), are 300 - 37 wide so that 2 stay
    // free on the right, and switch to left alignment; the additional caption sits at y 17.
    panel->setImage(picture(30, 30));
    EXPECT_EQ(panel->height(), 40);
    EXPECT_FALSE(panel->imagePart()->isHidden());
    EXPECT_EQ(panel->imagePart()->geometry(), QRect(2, 2, 30, 36));
    EXPECT_EQ(panel->mainLabel()->geometry(), QRect(35, 3, 300 - 37, 16));
    EXPECT_TRUE(panel->mainLabel()->alignment() & Qt::AlignLeft);
    EXPECT_EQ(panel->additionalLabel()->pos(), QPoint(35, 17));
    EXPECT_TRUE(panel->additionalLabel()->alignment() & Qt::AlignLeft);

    host.resize(400, 200);
    // The panel follows the resize only after pending events are processed, which is why
    // processEvents runs before the width checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->width(), 400);
    EXPECT_EQ(panel->mainLabel()->width(), 400 - 37) << "the main caption stretches with the panel";

    panel->setAdditionalInfo(QString());
    EXPECT_TRUE(panel->additionalLabel()->isHidden());
    // Once the additional caption is hidden, the main label fills the whole inner height of 36 and
    // starts right at the image edge (x 32). Its width is 400 - 32 - 2, leaving the right bevel
    // free.
    EXPECT_EQ(panel->mainLabel()->geometry(), QRect(32, 2, 400 - 32 - 2, 36));
    EXPECT_TRUE(panel->mainLabel()->alignment() & Qt::AlignLeft);
}

TEST_F(RegistrationPanelTest, ClearingTheImageReturnsToTheLowPanel)
{
    // A null QImage hides the image part and brings the height back to 20; a new picture brings
    // back 40.
    panel->setImage(picture(16, 16));
    EXPECT_EQ(panel->height(), 40);
    panel->setImage(QImage());
    EXPECT_EQ(panel->height(), 20);
    EXPECT_TRUE(panel->imagePart()->isHidden());
    panel->setImage(picture(16, 16));
    EXPECT_EQ(panel->height(), 40);
    EXPECT_FALSE(panel->imagePart()->isHidden());
}

TEST(RegistrationPanel, BevelsFollowTheFormsActivationAndUpdateFillsThePanel)
{
    TKVTForm form;
    form.UpdateRegisteredPanel(QStringLiteral("ohne"), QString(), nullptr); // no panel: no effect
    TRegistrationPanel *panel = form.createRegistrationPanel();
    form.Show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(panel->BevelInner(), TBevelCut::bvLowered);
    EXPECT_EQ(panel->BevelOuter(), TBevelCut::bvLowered);

    TKVTForm other;
    other.Show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(panel->BevelInner(), TBevelCut::bvRaised);
    EXPECT_EQ(panel->BevelOuter(), TBevelCut::bvRaised);

    const QImage image = picture(20, 20);
    // Texts together with an image set both captions and raise the panel to 40.
    form.UpdateRegisteredPanel(QStringLiteral("Termine"), QStringLiteral("heute"), &image);
    EXPECT_EQ(panel->mainLabel()->text(), QStringLiteral("Termine"));
    EXPECT_EQ(panel->additionalLabel()->text(), QStringLiteral("heute"));
    EXPECT_EQ(panel->height(), 40);
    form.UpdateRegisteredPanel(QStringLiteral("Termine"), QString(), nullptr);
    EXPECT_EQ(panel->height(), 40) << "a null image leaves the picture";
    // The panel is as wide as the form it belongs to.
    EXPECT_EQ(panel->width(), form.width());
}

TEST(RegistrationPanel, BevelStaysLoweredWhileAnotherProgramIsActive)
{
    TKVTForm form;
    TRegistrationPanel *panel = form.createRegistrationPanel();
    form.Show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_EQ(panel->BevelInner(), TBevelCut::bvLowered);
    QApplication::setActiveWindow(nullptr); // no window of ours is active: another program is
    EXPECT_EQ(panel->BevelInner(), TBevelCut::bvLowered);
    EXPECT_EQ(panel->BevelOuter(), TBevelCut::bvLowered);
    QApplication::setActiveWindow(&form);
    // Activating the same form again leaves the bevels lowered.
    EXPECT_EQ(panel->BevelInner(), TBevelCut::bvLowered);
}
