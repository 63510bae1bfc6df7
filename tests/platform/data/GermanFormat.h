#pragma once

#include "platform/rtl/FormatSettings.h"

// Sets the German format setting for one test and restores the previous one afterwards.
class GermanFormat
{
public:
    GermanFormat() : FSaved(FormatSettings()) { setFormatSettings(TFormatSettings::german()); }
    ~GermanFormat() { setFormatSettings(FSaved); }

private:
    TFormatSettings FSaved;
};
