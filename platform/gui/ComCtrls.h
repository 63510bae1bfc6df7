#pragma once

// Tool bar with tool buttons, page control with tab sheets whose tabs can be hidden, and the list
// view in report style.

#include "platform/gui/ImageList.h"
#include "platform/gui/StdCtrls.h"

#include <QPointer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>

class QTabBar;

// A tool bar lays its visible tool buttons out from the left, each ButtonWidth × ButtonHeight. It
// can take the focus itself (the focus path of tool buttons goes through their tool bar).
class TToolBar : public QWidget
{
public:
    explicit TToolBar(QWidget *parent = nullptr, const QString &name = QString());

    int ButtonWidth() const { return FButtonWidth; }
    int ButtonHeight() const { return FButtonHeight; }
    void setButtonSize(int width, int height);
    TImageList *Images() const { return FImages; }
    void setImages(TImageList *images);
    bool ShowHint() const { return FShowHint; }
    void setShowHint(bool show) { FShowHint = show; }

    // Arranges the buttons again (after a button was shown or hidden).
    void arrangeButtons();

protected:
    void childEvent(QChildEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int FButtonWidth = 23;
    int FButtonHeight = 22;
    QPointer<TImageList> FImages;
    bool FShowHint = false;
};

class TToolButton : public QToolButton
{
public:
    // The button is placed on the tool bar (its parent).
    explicit TToolButton(TToolBar *toolBar, const QString &name = QString());

    TToolBar *ToolBar() const;
    int ImageIndex() const { return FImageIndex; }
    void setImageIndex(int index);
    QString Hint() const { return toolTip(); }
    void setHint(const QString &hint) { setToolTip(hint); }
    // Refreshes the picture from the tool bar's image list.
    void updateImage();

    const TNotifyEvent &OnClick() const { return FOnClick; }
    void setOnClick(TNotifyEvent handler) { FOnClick = std::move(handler); }
    void Click();

private:
    int FImageIndex = -1;
    TNotifyEvent FOnClick;
};

class TPageControl;

class TTabSheet : public QWidget
{
public:
    // The sheet becomes the last page of the page control.
    explicit TTabSheet(TPageControl *pageControl, const QString &name = QString());

    TPageControl *PageControl() const { return FPageControl; }
    const QString &Caption() const { return FCaption; }
    void setCaption(const QString &caption);
    bool TabVisible() const { return FTabVisible; }
    void setTabVisible(bool visible);
    int PageIndex() const;

private:
    TPageControl *FPageControl;
    QString FCaption;
    bool FTabVisible = true;
};

// The tab row shows the tabs of the pages whose tab is visible; the active page can be any page,
// also one without a visible tab (pages are then changed by code only).
class TPageControl : public QWidget
{
public:
    explicit TPageControl(QWidget *parent = nullptr, const QString &name = QString());

    int PageCount() const { return int(FPages.size()); }
    TTabSheet *Pages(int index) const { return FPages.at(index); }
    TTabSheet *ActivePage() const { return FActivePage; }
    void setActivePage(TTabSheet *page);
    int ActivePageIndex() const;
    // The tab bar (visible only while at least one page shows its tab).
    QTabBar *tabBar() const { return FTabBar; }

    const TNotifyEvent &OnChange() const { return FOnChange; }
    void setOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TTabSheet;
    void addPage(TTabSheet *page);
    void updateTabs();
    void layoutPages();

    QTabBar *FTabBar;
    std::vector<TTabSheet *> FPages;
    TTabSheet *FActivePage = nullptr;
    bool FUpdatingTabs = false;
    TNotifyEvent FOnChange;
};

enum class TViewStyle : quint8
{
    vsIcon = 0,
    vsSmallIcon = 1,
    vsList = 2,
    vsReport = 3
};

// The list view in report style: columns with caption and width, rows of a caption and sub-items.
class TListView : public QTreeWidget
{
public:
    explicit TListView(QWidget *parent = nullptr, const QString &name = QString());

    void addColumn(const QString &caption, int width);
    int ColumnCount() const { return columnCount(); }

    // Adds a row; returns its index.
    int addItem(const QString &caption, const QStringList &subItems = QStringList());
    int ItemCount() const { return topLevelItemCount(); }
    QString ItemCaption(int row) const;
    QString SubItem(int row, int subIndex) const;
    void setSubItem(int row, int subIndex, const QString &text);
    void clearItems() { clear(); }
};
