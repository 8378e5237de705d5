/*
 * Passes D-Bus reads, writes and calls for the player interface straight to the service, which
 * holds the state and decides whether a command takes effect.
 */
#include "platform/dbus/VTMprisPlayerAdaptor.h"

#include "platform/dbus/VTMprisService.h"

// As the service's child, the adaptor is found when the service is exported and is deleted with
// it.
VTMprisPlayerAdaptor::VTMprisPlayerAdaptor(VTMprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

QString VTMprisPlayerAdaptor::playbackStatus() const {
    return service_->playbackStatus();
}

QVariantMap VTMprisPlayerAdaptor::metadata() const {
    return service_->metadata();
}

double VTMprisPlayerAdaptor::volume() const {
    return service_->volume();
}

void VTMprisPlayerAdaptor::setVolume(double volume) {
    // Goes through requestVolume so that the delegate hears of the change too.
    service_->requestVolume(volume);
}

qlonglong VTMprisPlayerAdaptor::position() const {
    return service_->position();
}

bool VTMprisPlayerAdaptor::canUseKeys() const {
    return service_->isListening();
}

void VTMprisPlayerAdaptor::Next() {
    service_->next();
}

void VTMprisPlayerAdaptor::Previous() {
    service_->previous();
}

void VTMprisPlayerAdaptor::Pause() {
    service_->pause();
}

void VTMprisPlayerAdaptor::PlayPause() {
    service_->playPause();
}

void VTMprisPlayerAdaptor::Stop() {
    service_->stop();
}

void VTMprisPlayerAdaptor::Play() {
    service_->play();
}
