#pragma once

// The action list: named actions with category, shortcut, secondary shortcuts, enabled state and
// an execute handler. An action list serves the key presses of the widget that owns it (a form)
// and of all controls on it: a key press whose shortcut belongs to an enabled action of the list
// runs that action before the focused control sees the key. A suspended list lets every key pass.

#include "platform/gui/ShortCut.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class QKeyEvent;
class QWidget;
class TActionList;

enum class TActionListState : quint8
{
    asNormal = 0,
    asSuspended = 1,
    asSuspendedEnabled = 2
};

// Secondary shortcuts of an action, kept as key texts ("Strg+1") with the shortcut each names.
class TShortCutList
{
public:
    int Add(const QString &keyText);
    int Count() const { return int(FTexts.size()); }
    const QString &Strings(int index) const { return FTexts.at(index); }
    TShortCut ShortCuts(int index) const { return FShortCuts.at(index); }
    int IndexOfShortCut(TShortCut shortCut) const;
    void Clear();

private:
    QStringList FTexts;
    std::vector<TShortCut> FShortCuts;
};

class TAction : public QObject
{
public:
    using ExecuteEvent = std::function<void(QObject *sender)>;

    // Creates the action inside the list (which owns it); the name is the object name.
    TAction(TActionList *list, const QString &name);

    TActionList *ActionList() const { return FActionList; }
    QString Name() const { return objectName(); }

    const QString &Caption() const { return FCaption; }
    void setCaption(const QString &caption) { FCaption = caption; }
    const QString &Category() const { return FCategory; }
    void setCategory(const QString &category) { FCategory = category; }
    const QString &Hint() const { return FHint; }
    void setHint(const QString &hint) { FHint = hint; }

    TShortCut ShortCut() const { return FShortCut; }
    void setShortCut(TShortCut shortCut) { FShortCut = shortCut; }
    TShortCutList &SecondaryShortCuts() { return FSecondaryShortCuts; }
    const TShortCutList &SecondaryShortCuts() const { return FSecondaryShortCuts; }
    bool hasShortCut(TShortCut shortCut) const;

    bool Enabled() const { return FEnabled; }
    void setEnabled(bool enabled) { FEnabled = enabled; }

    const ExecuteEvent &OnExecute() const { return FOnExecute; }
    void setOnExecute(ExecuteEvent handler) { FOnExecute = std::move(handler); }

    // Runs the execute handler when the action is enabled and has one; true when it ran. What the
    // handler raises is passed on.
    bool Execute();

private:
    TActionList *FActionList;
    QString FCaption;
    QString FCategory;
    QString FHint;
    TShortCut FShortCut = kvt::scNone;
    TShortCutList FSecondaryShortCuts;
    bool FEnabled = true;
    ExecuteEvent FOnExecute;
};

class TActionList : public QObject
{
public:
    // owner: the widget (normally a form) whose key presses the list serves; it also owns the list.
    explicit TActionList(QWidget *owner, TActionListState state = TActionListState::asNormal);
    ~TActionList() override;

    QWidget *Owner() const { return FOwner; }

    TActionListState State() const { return FState; }
    void setState(TActionListState state) { FState = state; }

    int ActionCount() const { return int(FActions.size()); }
    TAction *Actions(int index) const { return FActions.at(index); }
    TAction *findAction(const QString &name) const;

    // Runs the first enabled action with this shortcut (main or secondary) when the list is in the
    // normal state; true when one ran. An exception of the handler goes to the standard error
    // display.
    bool IsShortCut(TShortCut shortCut);

private:
    friend class TAction;
    void addAction(TAction *action) { FActions.push_back(action); }

    QPointer<QWidget> FOwner;
    TActionListState FState;
    std::vector<TAction *> FActions;
};

namespace kvt {

// Delivers a key press to a control as if typed, without running the action lists' shortcuts on
// it again (used by actions that filter keys and pass them on).
void sendKeyPressPastShortCuts(QWidget *control, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

} // namespace kvt
