/*
 * Keeps each widget's alignment and anchors as dynamic properties and lays out a parent's direct
 * children from them. setAlign and setAnchors store the property and register the control and its
 * parent with one event filter owned by the application. That filter calls realign on a parent
 * when it is resized, and when an aligned child is shown or hidden. realign first places the
 * aligned children by shrinking a free rectangle, then moves or stretches anchored, unaligned
 * children by the edge distances recorded in setAnchors. A per-parent busy set stops a second
 * realign of the same parent from starting while one is running.
 */
#include "platform/gui/Controls.h"

#include "platform/rtl/Exceptions.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QWidget>

namespace {

constexpr char alignProperty[] = "kvtAlign";
constexpr char anchorsProperty[] = "kvtAnchors";
// Distances to the parent's right and bottom edges, recorded by setAnchors and read back by
// applyAnchors.
constexpr char rightDistanceProperty[] = "kvtAnchorRight";
constexpr char bottomDistanceProperty[] = "kvtAnchorBottom";

// Re-arranges a parent when it is resized and when an aligned child is shown or hidden.
class AlignWatcher : public QObject
{
public:
    // Created lazily as a child of the application object, so it dies with it; the QPointer then
    // reads null, and before an application exists this returns nullptr and callers skip their
    // work.
    static AlignWatcher *instance()
    {
        static QPointer<AlignWatcher> watcher;
        if (!watcher && QCoreApplication::instance())
            watcher = new AlignWatcher(QCoreApplication::instance());
        return watcher;
    }

    // Removing first leaves a single installation however often the same widget is watched.
    void watch(QWidget *widget)
    {
        widget->removeEventFilter(this);
        widget->installEventFilter(this);
    }

    // Returns false while a realign of this parent is already running, so that nested call does
    // nothing.
    bool beginRealign(QWidget *parent)
    {
        if (FBusy.contains(parent))
            return false;
        FBusy.insert(parent);
        return true;
    }
    void endRealign(QWidget *parent) { FBusy.remove(parent); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only widgets are passed to watch(), so the cast holds.
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Resize:
            // Both a control and its parent are watched, so resizing either re-lays out that
            // widget's own children.
            kvt::realign(widget);
            break;
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            // Showing or hiding an aligned child gives or takes space, so the parent is laid out
            // again; children without alignment do not trigger this.
            if (widget->parentWidget() && kvt::align(widget) != TAlign::alNone)
                kvt::realign(widget->parentWidget());
            break;
        default:
            break;
        }
        // Returning false lets the widget handle the event as usual.
        return false;
    }

private:
    using QObject::QObject;
    QSet<QWidget *> FBusy;
};

void watchParentOf(QWidget *control)
{
    AlignWatcher *watcher = AlignWatcher::instance();
    if (!watcher)
        return;
    watcher->watch(control);
    if (control->parentWidget())
        watcher->watch(control->parentWidget());
}

// Example: parent width 400, child at x=10 with width 100, right anchor set gives distance 290. If
// the parent grows to 500, a right-only anchor moves the child to 500-100-290=110; with a left
// anchor as well, the width becomes 500-10-290=200.
void applyAnchors(QWidget *child, const QSize &parentSize)
{
    const TAnchors anchors = kvt::anchors(child);
    QRect geometry = child->geometry();
    if (anchors & akRight) {
        const int distance = child->property(rightDistanceProperty).toInt();
        if (anchors & akLeft)
            geometry.setWidth(qMax(0, parentSize.width() - geometry.left() - distance));
        else
            geometry.moveLeft(parentSize.width() - geometry.width() - distance);
    }
    if (anchors & akBottom) {
        const int distance = child->property(bottomDistanceProperty).toInt();
        if (anchors & akTop)
            geometry.setHeight(qMax(0, parentSize.height() - geometry.top() - distance));
        else
            geometry.moveTop(parentSize.height() - geometry.height() - distance);
    }
    // Setting the same geometry is skipped, which avoids needless move and resize events.
    if (geometry != child->geometry())
        child->setGeometry(geometry);
}

} // namespace

namespace kvt {

TAlign align(const QWidget *control)
{
    // An unset property converts to 0, which is alNone.
    return TAlign(control->property(alignProperty).toInt());
}

void setAlign(QWidget *control, TAlign align)
{
    control->setProperty(alignProperty, int(align));
    watchParentOf(control);
    if (control->parentWidget())
        realign(control->parentWidget());
}

TAnchors anchors(const QWidget *control)
{
    const QVariant value = control->property(anchorsProperty);
    // Without an explicit setting the anchors are left and top, which never move the control.
    return value.isValid() ? TAnchors(value.toInt()) : TAnchors(akLeft | akTop);
}

void setAnchors(QWidget *control, TAnchors anchors)
{
    control->setProperty(anchorsProperty, int(anchors));
    // Without a parent no distances are recorded, and applyAnchors later reads 0 for them.
    if (const QWidget *parent = control->parentWidget()) {
        const QRect geometry = control->geometry();
        control->setProperty(rightDistanceProperty, parent->width() - geometry.x() - geometry.width());
        control->setProperty(bottomDistanceProperty, parent->height() - geometry.y() - geometry.height());
    }
    watchParentOf(control);
}

// Example: contents 300x200 at (0,0). A top child of height 30 gets (0,0,300,30) and the free top
// becomes 30. A bottom child of height 20 gets y=199+1-20=180 and the free bottom becomes 179. A
// client child then gets (0,30,300,150).
void realign(QWidget *parent)
{
    AlignWatcher *watcher = AlignWatcher::instance();
    if (!parent || !watcher || !watcher->beginRealign(parent))
        return;
    QRect free = parent->contentsRect();
    // Only direct children are arranged; deeper widgets are laid out when their own parent is
    // realigned.
    const QList<QWidget *> children = parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (TAlign kind : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
        for (QWidget *child : children) {
            // Hidden children take no space, and top-level windows are never positioned.
            if (child->isWindow() || child->isHidden() || align(child) != kind)
                continue;
            switch (kind) {
            case TAlign::alTop:
                child->setGeometry(free.left(), free.top(), free.width(), child->height());
                free.setTop(free.top() + child->height());
                break;
            case TAlign::alBottom:
                // QRect::bottom() is top+height-1, hence the +1. The same holds for right() below.
                child->setGeometry(free.left(), free.bottom() + 1 - child->height(), free.width(),
                                   child->height());
                free.setBottom(free.bottom() - child->height());
                break;
            case TAlign::alLeft:
                child->setGeometry(free.left(), free.top(), child->width(), free.height());
                free.setLeft(free.left() + child->width());
                break;
            case TAlign::alRight:
                child->setGeometry(free.right() + 1 - child->width(), free.top(), child->width(),
                                   free.height());
                free.setRight(free.right() - child->width());
                break;
            case TAlign::alClient:
                child->setGeometry(free);
                break;
            case TAlign::alNone:
                break;
            }
        }
    }
    // Only unaligned children with an explicitly set anchor property are moved here.
    for (QWidget *child : children)
        if (!child->isWindow() && align(child) == TAlign::alNone &&
            child->property(anchorsProperty).isValid())
            applyAnchors(child, parent->size());
    watcher->endRealign(parent);
}

void SetFocus(QWidget *control)
{
    // isVisible() is also false when any ancestor is hidden.
    if (!control->isEnabled() || !control->isVisible())
        throw EInvalidOperation(
            QStringLiteral("Ein deaktiviertes oder unsichtbares Fenster kann nicht den Fokus erhalten"));
    control->setFocus(Qt::OtherFocusReason);
}

bool Focused(const QWidget *control)
{
    return control->hasFocus();
}

// isHidden() reports only an explicit hide, so the check gives the same answer before the window
// is first shown. The walk stops at the control's own window, so windows further up do not count.
bool enabledAndVisibleChain(const QWidget *control)
{
    for (const QWidget *widget = control; widget; widget = widget->parentWidget()) {
        if (!widget->isEnabled() || widget->isHidden())
            return false;
        if (widget->isWindow())
            break;
    }
    return true;
}

} // namespace kvt
