#pragma once
// The service notice: fetched in the background and shown once as an alert.

namespace VTService {

void showVTNotification();

} // namespace VTService
