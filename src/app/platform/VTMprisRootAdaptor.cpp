/*
 * Attaches the adaptor to the service, which as its parent also owns it.
 */
#include "app/platform/VTMprisRootAdaptor.h"

#include "app/platform/VTMprisService.h"

VTMprisRootAdaptor::VTMprisRootAdaptor(VTMprisService* service) : QDBusAbstractAdaptor(service) {}
