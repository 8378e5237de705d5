#pragma once

#include "base/VTExport.h"
// The service notice: fetched in the background and shown once as an alert.

namespace VTService {

VANTLE_EXPORT void showVTNotification();

} // namespace VTService
