/*
 * Overrides that tie a flat image button's frame to the mouse. Drawing decides whether the frame
 * shows, and changes of the enabled state or visibility clear the hover state.
 */
#include "lib/kvtCtrls.h"

void TKVTjvCustomImageButton::DrawButtonFrame(const TDrawItemStruct &drawItem, QRect &rect)
{
    if (Flat())
        setMustDrawButtonFrame(designing() || (isEnabled() && MouseInControl()));
    TCustomImageButton::DrawButtonFrame(drawItem, rect);
}

void TKVTjvCustomImageButton::EnabledChanged()
{
    TCustomImageButton::EnabledChanged();
    MouseLeave();
}

void TKVTjvCustomImageButton::VisibleChanging()
{
    TCustomImageButton::VisibleChanging();
    MouseLeave();
}
