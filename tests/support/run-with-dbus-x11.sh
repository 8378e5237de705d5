#!/bin/sh
# Runs a test on a private virtual X display inside a private D-Bus session bus.
exec "$(dirname "$0")/with-xvfb.sh" dbus-run-session -- "$@"
