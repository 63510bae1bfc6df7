/*
 * Constructs the look-and-feel controller and the localizer, giving each its owner and object
 * name.
 */
#include "platform/gui/LookAndFeel.h"

TLookAndFeelController::TLookAndFeelController(QObject *owner, const QString &name) : QObject(owner)
{
    setObjectName(name);
}

TLocalizer::TLocalizer(QObject *owner, const QString &name) : QObject(owner)
{
    setObjectName(name);
}
