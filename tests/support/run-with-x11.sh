#!/bin/sh
# Runs a test on a private virtual X display (xcb platform).
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 1280x800x24" "$@"
