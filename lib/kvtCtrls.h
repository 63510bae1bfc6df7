#pragma once

// The library's image button. A flat button shows its frame only while the mouse is over it; a
// change of the enabled state or of the visibility ends the hover state (so a button disabled or
// hidden under the mouse does not keep its frame).

#include "platform/gui/ImageButton.h"

class TKVTjvCustomImageButton : public TCustomImageButton
{
public:
    using TCustomImageButton::TCustomImageButton;

protected:
    void DrawButtonFrame(const TDrawItemStruct &drawItem, QRect &rect) override;
    void EnabledChanged() override;
    void VisibleChanging() override;
};

// The button as placed on forms (all properties of the base are public here).
class TKVTJvImgBtn : public TKVTjvCustomImageButton
{
public:
    using TKVTjvCustomImageButton::TKVTjvCustomImageButton;
};
