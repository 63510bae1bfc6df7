/*
 * One filter object is created on first need as a child of the application and installed as its
 * event filter. It keeps every action list, and each list joins in its constructor and leaves in
 * its destructor. For a key press it makes a shortcut and offers it to the lists owned by the
 * receiving widget, then by each parent up to the window. The first list that runs an action
 * swallows the key. Forwarded key presses set a flag so the filter lets them through.
 */
#include "platform/gui/ActionList.h"

#include "platform/gui/Application.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace {

// Watches every key press of the application and offers it to the action lists of the widgets
// from the receiving control up to its window, before the control itself sees the key.
class ShortCutDispatcher : public QObject
{
public:
    // Null before the application object exists and after it is gone.
    static ShortCutDispatcher *instance()
    {
        // A QPointer drops to null when the application deletes its child, so a later call under a
        // new application object builds and installs a fresh dispatcher.
        static QPointer<ShortCutDispatcher> dispatcher;
        if (!dispatcher && QCoreApplication::instance()) {
            dispatcher = new ShortCutDispatcher(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(dispatcher);
        }
        return dispatcher;
    }

    void add(TActionList *list) { FLists.push_back(list); }
    void remove(TActionList *list)
    {
        FLists.erase(std::remove(FLists.begin(), FLists.end(), list), FLists.end());
    }

    void sendPastShortCuts(QWidget *control, QKeyEvent &event)
    {
        // The previous flag is restored rather than cleared, so a forward nested inside another
        // leaves the outer send still bypassing the lists until it returns.
        const bool wasForwarding = FForwarding;
        FForwarding = true;
        QCoreApplication::sendEvent(control, &event);
        FForwarding = wasForwarding;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || FForwarding || !watched->isWidgetType())
            return false;
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        const TShortCut shortCut = kvt::shortCutFromKeyEvent(*keyEvent);
        if (shortCut == kvt::scNone)
            return false;
        // Copy: an action may create or destroy action lists.
        const std::vector<TActionList *> lists = FLists;
        // Innermost widget first, so a control's own lists beat its form's. For example, a key
        // sent to an edit inside a group box on a form tries the edit, then the group box, then
        // the form, and never the window beyond.
        for (auto *widget = static_cast<QWidget *>(watched); widget; widget = widget->parentWidget()) {
            for (TActionList *list : lists)
                if (list->Owner() == widget && list->IsShortCut(shortCut)) {
                    // Accepting and returning true consumes the event, so the focused control
                    // never sees it.
                    keyEvent->accept();
                    return true;
                }
            if (widget->isWindow())
                break;
        }
        return false;
    }

private:
    using QObject::QObject;
    std::vector<TActionList *> FLists;
    bool FForwarding = false;
};

} // namespace

int TShortCutList::Add(const QString &keyText)
{
    FTexts.append(keyText);
    FShortCuts.push_back(kvt::TextToShortCut(keyText));
    // Duplicates are not rejected. Both containers grow together, so a text and its shortcut share
    // an index, and IndexOfShortCut reports the first match.
    return int(FTexts.size()) - 1;
}

int TShortCutList::IndexOfShortCut(TShortCut shortCut) const
{
    const auto found = std::find(FShortCuts.begin(), FShortCuts.end(), shortCut);
    return found == FShortCuts.end() ? -1 : int(found - FShortCuts.begin());
}

void TShortCutList::Clear()
{
    FTexts.clear();
    FShortCuts.clear();
}

TAction::TAction(TActionList *list, const QString &name) : QObject(list), FActionList(list)
{
    setObjectName(name);
    list->addAction(this);
}

bool TAction::hasShortCut(TShortCut shortCut) const
{
    // scNone never matches, even for an action whose main shortcut is still the default scNone.
    return shortCut != kvt::scNone &&
           (FShortCut == shortCut || FSecondaryShortCuts.IndexOfShortCut(shortCut) >= 0);
}

bool TAction::Execute()
{
    if (!FEnabled || !FOnExecute)
        return false;
    FOnExecute(this);
    return true;
}

TActionList::TActionList(QWidget *owner, TActionListState state)
    : QObject(owner), FOwner(owner), FState(state)
{
    // Without an application object the list is not registered and so never receives keys.
    if (ShortCutDispatcher *dispatcher = ShortCutDispatcher::instance())
        dispatcher->add(this);
}

TActionList::~TActionList()
{
    if (ShortCutDispatcher *dispatcher = ShortCutDispatcher::instance())
        dispatcher->remove(this);
}

TAction *TActionList::findAction(const QString &name) const
{
    for (TAction *action : FActions)
        if (action->Name().compare(name, Qt::CaseInsensitive) == 0)
            return action;
    return nullptr;
}

bool TActionList::IsShortCut(TShortCut shortCut)
{
    if (FState != TActionListState::asNormal)
        return false;
    for (TAction *action : FActions) {
        if (!action->Enabled() || !action->hasShortCut(shortCut) || !action->OnExecute())
            continue;
        // The key counts as handled even when the handler throws, because guard reports the error
        // and the loop returns true regardless.
        Application().guard([action] { action->Execute(); }, action);
        return true;
    }
    return false;
}

namespace kvt {

void sendKeyPressPastShortCuts(QWidget *control, int qtKey, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyPress, qtKey, modifiers);
    if (ShortCutDispatcher *dispatcher = ShortCutDispatcher::instance())
        dispatcher->sendPastShortCuts(control, event);
    else
        QCoreApplication::sendEvent(control, &event);
}

} // namespace kvt
