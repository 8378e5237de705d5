#!/bin/sh
# Runs a test inside a private D-Bus session bus that starts no services: whatever the test needs
# on the bus it runs itself, so nothing is started with the bus's own HOME.
set -u
config=$(mktemp "${TMPDIR:-/tmp}/vantle-bus.XXXXXX") || exit 1
cat >"$config" <<'XML'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
XML
dbus-run-session --config-file="$config" -- "$@"
status=$?
rm -f "$config"
exit "$status"
