/*
 * The tool bar places its QToolButton children side by side in fixed-size cells and redoes this
 * whenever a child is shown or hidden, watched through an event filter put on each child as it is
 * added. Tool buttons take their icon from the bar's image list by index and run OnClick through
 * guard. The page control keeps pages in creation order and rebuilds its whole tab bar on every
 * change, storing each page pointer in its tab's data. The list view uses top-level items as rows,
 * with the caption in column 0.
 */
#include "platform/gui/ComCtrls.h"

#include "platform/gui/Application.h"
#include "platform/gui/ImageList.h"

#include <QChildEvent>
#include <QTabBar>

#include <algorithm>

TToolBar::TToolBar(QWidget *parent, const QString &name) : QWidget(parent)
{
    setObjectName(name);
    setFocusPolicy(Qt::ClickFocus);
}

void TToolBar::setButtonSize(int width, int height)
{
    FButtonWidth = width;
    FButtonHeight = height;
    arrangeButtons();
}

void TToolBar::setImages(TImageList *images)
{
    FImages = images;
    for (TToolButton *button : findChildren<TToolButton *>(Qt::FindDirectChildrenOnly))
        button->updateImage();
}

void TToolBar::arrangeButtons()
{
    int left = 0;
    for (QObject *child : children()) {
        auto *button = qobject_cast<QToolButton *>(child);
        // isHidden is true only for an explicitly hidden button, so buttons on a bar not yet shown
        // still get their slots. With the default 23-pixel width and the middle of three buttons
        // hidden, the others sit at x 0 and 23.
        if (!button || button->isHidden())
            continue;
        button->setGeometry(left, 0, FButtonWidth, FButtonHeight);
        left += FButtonWidth;
    }
}

void TToolBar::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    // Each widget child gets this bar as event filter when added, so its later show or hide
    // reaches eventFilter below.
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
}

bool TToolBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        arrangeButtons();
    return QWidget::eventFilter(watched, event);
}

TToolButton::TToolButton(TToolBar *toolBar, const QString &name) : QToolButton(toolBar)
{
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, [this] { Click(); });
    toolBar->arrangeButtons();
}

TToolBar *TToolButton::ToolBar() const
{
    return dynamic_cast<TToolBar *>(parentWidget());
}

void TToolButton::setImageIndex(int index)
{
    FImageIndex = index;
    updateImage();
}

void TToolButton::updateImage()
{
    TToolBar *toolBar = ToolBar();
    TImageList *images = toolBar ? toolBar->Images() : nullptr;
    // A missing image list, one already deleted, or an index out of range leaves the button
    // without an icon.
    if (images && FImageIndex >= 0 && FImageIndex < images->Count()) {
        setIcon(images->GetIcon(FImageIndex));
        setIconSize(QSize(images->Width(), images->Height()));
    } else {
        setIcon(QIcon());
    }
}

void TToolButton::Click()
{
    if (FOnClick)
        Application().guard([this] { FOnClick(this); }, this);
}

TTabSheet::TTabSheet(TPageControl *pageControl, const QString &name)
    : QWidget(pageControl), FPageControl(pageControl)
{
    setObjectName(name);
    pageControl->addPage(this);
}

void TTabSheet::setCaption(const QString &caption)
{
    FCaption = caption;
    FPageControl->updateTabs();
}

void TTabSheet::setTabVisible(bool visible)
{
    FTabVisible = visible;
    FPageControl->updateTabs();
}

int TTabSheet::PageIndex() const
{
    const auto &pages = FPageControl->FPages;
    return int(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

TPageControl::TPageControl(QWidget *parent, const QString &name) : QWidget(parent), FTabBar(new QTabBar(this))
{
    setObjectName(name);
    connect(FTabBar, &QTabBar::currentChanged, this, [this](int tab) {
        // The flag mutes the signals that the rebuild in updateTabs emits; a negative tab arrives
        // when the bar is emptied.
        if (FUpdatingTabs || tab < 0)
            return;
        // Tab and page indexes differ once a tab is hidden, so each tab carries its page. With
        // pages A, B and C and B's tab hidden, tab 1 is C at page index 2.
        auto *page = static_cast<TTabSheet *>(FTabBar->tabData(tab).value<QObject *>());
        if (page != FActivePage) {
            setActivePage(page);
            // OnChange thus fires for a change made on the tab bar, not for setActivePage called
            // from code.
            if (FOnChange)
                Application().guard([this] { FOnChange(this); }, this);
        }
    });
}

void TPageControl::addPage(TTabSheet *page)
{
    FPages.push_back(page);
    if (!FActivePage)
        FActivePage = page;
    else
        page->hide();
    updateTabs();
}

void TPageControl::setActivePage(TTabSheet *page)
{
    if (page && page->PageControl() != this)
        return;
    FActivePage = page;
    for (TTabSheet *each : FPages)
        each->setVisible(each == page);
    updateTabs();
}

int TPageControl::ActivePageIndex() const
{
    return FActivePage ? FActivePage->PageIndex() : -1;
}

void TPageControl::updateTabs()
{
    FUpdatingTabs = true;
    while (FTabBar->count() > 0)
        FTabBar->removeTab(0);
    for (TTabSheet *page : FPages) {
        if (!page->TabVisible())
            continue;
        const int tab = FTabBar->addTab(page->Caption());
        FTabBar->setTabData(tab, QVariant::fromValue<QObject *>(page));
        if (page == FActivePage)
            FTabBar->setCurrentIndex(tab);
    }
    // With no visible tab the bar is hidden and layoutPages gives the pages the full height.
    FTabBar->setVisible(FTabBar->count() > 0);
    FUpdatingTabs = false;
    layoutPages();
}

void TPageControl::layoutPages()
{
    // E.g. a control 300 pixels high with a 25-pixel tab bar places each page at y 25, 275 high.
    const int tabHeight = FTabBar->isHidden() ? 0 : FTabBar->sizeHint().height();
    FTabBar->setGeometry(0, 0, width(), tabHeight);
    for (TTabSheet *page : FPages)
        page->setGeometry(0, tabHeight, width(), height() - tabHeight);
}

void TPageControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPages();
}

TListView::TListView(QWidget *parent, const QString &name) : QTreeWidget(parent)
{
    setObjectName(name);
    setRootIsDecorated(false);
    setColumnCount(0);
    setHeaderLabels({});
}

void TListView::addColumn(const QString &caption, int width)
{
    const int column = columnCount();
    setColumnCount(column + 1);
    headerItem()->setText(column, caption);
    setColumnWidth(column, width);
}

int TListView::addItem(const QString &caption, const QStringList &subItems)
{
    auto *item = new QTreeWidgetItem(this);
    item->setText(0, caption);
    // Sub-item i goes to column i + 1, since column 0 holds the caption.
    for (int i = 0; i < subItems.size(); ++i)
        item->setText(i + 1, subItems.at(i));
    return topLevelItemCount() - 1;
}

QString TListView::ItemCaption(int row) const
{
    const QTreeWidgetItem *item = topLevelItem(row);
    // topLevelItem gives null for a row out of range, so these readers return an empty string and
    // setSubItem does nothing.
    return item ? item->text(0) : QString();
}

QString TListView::SubItem(int row, int subIndex) const
{
    const QTreeWidgetItem *item = topLevelItem(row);
    return item ? item->text(subIndex + 1) : QString();
}

void TListView::setSubItem(int row, int subIndex, const QString &text)
{
    if (QTreeWidgetItem *item = topLevelItem(row))
        item->setText(subIndex + 1, text);
}
