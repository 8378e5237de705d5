#pragma once
// The state of one channel button of the panel, as plain data the GUI renders.

#include "base/VTExport.h"

#include <QString>

struct VANTLE_EXPORT VTChannelButton {
    int tag = 0;
    QString title;
    bool hidden = false;
    bool enabled = false;

    bool operator==(const VTChannelButton&) const = default;
};
