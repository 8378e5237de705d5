#!/bin/sh
# Runs a test on a private virtual X display (xcb platform).
exec "$(dirname "$0")/with-xvfb.sh" "$@"
