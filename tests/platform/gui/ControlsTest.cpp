/*
 * Tests the geometry and behaviour of the platform controls. It covers alignment layout inside a
 * panel, errors when focusing, a page control whose tabs are hidden and the size rules of an image
 * list. It also covers the inner line edits of the typed editors, list view columns and a shape's
 * colour, including colour number conversions.
 */
#include "platform/gui/Controls.h"

#include "platform/gui/Application.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/Editors.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/ImageList.h"
#include "platform/rtl/Exceptions.h"

#include <QApplication>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

TEST(Controls, AlignmentFillsTheParentInOrderTopBottomLeftRightClient)
{
    TPanel panel;
    // Without a bevel the aligned children share the full 200x100 panel.
    panel.setBevelOuter(TBevelCut::bvNone);
    panel.resize(200, 100);
    auto *top = new QWidget(&panel);
    top->resize(10, 20);
    auto *left = new QWidget(&panel);
    left->resize(30, 10);
    auto *client = new QWidget(&panel);
    // Alignment is set in reverse order, yet layout follows the kind. Top gets the full width 200
    // and its height 20. Left sits below it with width 30 and the remaining height 80. Client
    // takes the rest, 170x80 at (30,20).
    kvt::setAlign(client, TAlign::alClient);
    kvt::setAlign(left, TAlign::alLeft);
    kvt::setAlign(top, TAlign::alTop);
    EXPECT_EQ(top->geometry(), QRect(0, 0, 200, 20));
    EXPECT_EQ(left->geometry(), QRect(0, 20, 30, 80));
    EXPECT_EQ(client->geometry(), QRect(30, 20, 170, 80));
    // A hidden aligned child gives up its space, so the client grows to the full height 100,
    // starting at y 0.
    top->hide();
    EXPECT_EQ(client->geometry(), QRect(30, 0, 170, 100));
}

TEST(Controls, FocusingADisabledOrHiddenControlRaises)
{
    QWidget form;
    auto *edit = new QLineEdit(&form);
    form.show();
    edit->setEnabled(false);
    // SetFocus throws EInvalidOperation for a disabled control, and again for a hidden one.
    EXPECT_THROW(kvt::SetFocus(edit), EInvalidOperation);
    edit->setEnabled(true);
    edit->hide();
    EXPECT_THROW(kvt::SetFocus(edit), EInvalidOperation);
}

TEST(Controls, PageControlKeepsItsActivePageWhenTabsAreHidden)
{
    TPageControl pages;
    pages.resize(300, 200);
    auto *first = new TTabSheet(&pages, QStringLiteral("TabSheet_sql_connection"));
    auto *second = new TTabSheet(&pages, QStringLiteral("TabSheet1"));
    second->setCaption(QStringLiteral("CheckWriteAccess"));
    pages.show();
    EXPECT_EQ(pages.ActivePage(), first);
    EXPECT_EQ(pages.tabBar()->count(), 2);
    first->setTabVisible(false);
    second->setTabVisible(false);
    EXPECT_TRUE(pages.tabBar()->isHidden());
    // With every tab hidden the tab bar is hidden, yet setActivePage still switches pages. The
    // active sheet then fills the whole 300x200 control.
    pages.setActivePage(second);
    EXPECT_EQ(pages.ActivePage(), second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(second->geometry(), QRect(0, 0, 300, 200));
}

TEST(Controls, ImageListHoldsPicturesOfItsSizeAndRefusesSmallerIcons)
{
    TImageList list(nullptr, 16, 16);
    QImage big(32, 32, QImage::Format_ARGB32);
    big.fill(Qt::red);
    // A 32x32 picture is scaled down to the list's 16x16 and gets index 0.
    EXPECT_EQ(list.AddIcon(big), 0);
    EXPECT_EQ(list.GetImage(0).size(), QSize(16, 16));
    QImage small(8, 8, QImage::Format_ARGB32);
    // An 8x8 icon is smaller than the list size and is refused, so the count stays at 1.
    EXPECT_THROW(list.AddIcon(small), EInvalidOperation);
    EXPECT_EQ(list.Count(), 1);
    // Reading an index at or past the count raises EListError.
    EXPECT_THROW(list.GetImage(1), EListError);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(Controls, FocusedInnerEditOfTypedEditorsHasTheEditorAsParent)
{
    QWidget form;
    auto *text = new TTextEditor(&form);
    auto *combo = new TComboEditor(&form);
    combo->move(0, 30);
    auto *date = new TDateEditor(&form);
    date->move(0, 60);
    auto *colour = new TColorComboEditor(&form);
    colour->move(0, 90);
    auto *mask = new TMaskEditor(&form);
    mask->move(0, 120);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Each editor takes focus through an inner line edit whose parent is the editor itself, as
    // Screen().ActiveControl reports.
    for (QWidget *editor : std::initializer_list<QWidget *>{text, combo, date, colour, mask}) {
        editor->setFocus();
        QWidget *focused = Screen().ActiveControl();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(qobject_cast<QLineEdit *>(focused)) << editor->metaObject()->className();
        EXPECT_EQ(focused->parentWidget(), editor) << editor->metaObject()->className();
    }
    // MaxLength also cuts text set by the program, so six letters become "abc".
    text->Properties().setMaxLength(3);
    text->setText(QStringLiteral("abcdef"));
    EXPECT_EQ(text->Text(), QStringLiteral("abc"));
}

TEST(Controls, ListViewInReportStyleAndShapeKeepWhatTheProgramReadsBack)
{
    TListView list;
    list.addColumn(QStringLiteral("SQL"), 2);
    list.addColumn(QStringLiteral("Routine"), 300);
    list.addColumn(QStringLiteral("Erfolgreich"), 70);
    EXPECT_EQ(list.addItem(QStringLiteral("CREATE TABLE"), {QStringLiteral("Tabelle anlegen")}), 0);
    // Sub items count from the column after the caption: index 0 is the second column and index 1
    // the third.
    list.setSubItem(0, 1, QStringLiteral("ja"));
    EXPECT_EQ(list.ColumnCount(), 3);
    EXPECT_EQ(list.columnWidth(1), 300);
    EXPECT_EQ(list.ItemCaption(0), QStringLiteral("CREATE TABLE"));
    EXPECT_EQ(list.SubItem(0, 0), QStringLiteral("Tabelle anlegen"));
    EXPECT_EQ(list.SubItem(0, 1), QStringLiteral("ja"));

    TShape lamp;
    lamp.setShape(TShapeType::stCircle);
    lamp.resize(17, 17);
    lamp.setBrushColor(8421504);
    // BrushColor returns the stored number unchanged.
    EXPECT_EQ(lamp.BrushColor(), 8421504);
    lamp.setBrushColor(clYellow);
    const QImage picture = lamp.grab().toImage();
    // The centre pixel (8,8) of the 17x17 circle shows the yellow brush.
    EXPECT_EQ(picture.pixelColor(8, 8), QColor(255, 255, 0));
    // Colour numbers keep red in the low byte: 255 is pure red, and green 128 becomes 128 << 8 =
    // 32768.
    EXPECT_EQ(kvt::toQColor(255), QColor(255, 0, 0));
    EXPECT_EQ(kvt::fromQColor(QColor(0, 128, 0)), 32768);
}
