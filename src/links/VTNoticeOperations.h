#pragma once

#include "base/VTExport.h"
// The service notice: fetched in the background and shown once as an alert.

namespace VANTLE_EXPORT VTService {

void showVTNotification();

} // namespace VTService
