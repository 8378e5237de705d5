#!/bin/sh
# Runs a test inside a private D-Bus session bus.
exec dbus-run-session -- "$@"
