/*
 * Forwards the root interface's Quit and Raise, and the questions whether they are available, to
 * the service that owns the handlers.
 */
#include "platform/dbus/VTMprisRootAdaptor.h"

#include "platform/dbus/VTMprisService.h"

VTMprisRootAdaptor::VTMprisRootAdaptor(VTMprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

bool VTMprisRootAdaptor::canQuit() const {
    return service_->canQuit();
}

bool VTMprisRootAdaptor::canRaise() const {
    return service_->canRaise();
}

void VTMprisRootAdaptor::Raise() {
    service_->raise();
}

void VTMprisRootAdaptor::Quit() {
    service_->quit();
}
