#include "platform/dbus/VTMprisRootAdaptor.h"

#include "platform/dbus/VTMprisService.h"

VTMprisRootAdaptor::VTMprisRootAdaptor(VTMprisService* service) : QDBusAbstractAdaptor(service) {}
