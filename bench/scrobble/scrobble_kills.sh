#!/usr/bin/env bash
# The listen queue across 200 SIGKILLs of the real program (the test suite runs 20): runs the
# end-to-end kill test of a build folder with VANTLE_SCROBBLE_KILLS=200 and prints its summary line
# (listens that reached each service, resent ones ListenBrainz de-duplicated, Last.fm listens of
# cut requests). Usage: bench/scrobble/scrobble_kills.sh [build folder] [kills]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/dev}
kills=${2:-200}
test="$build/tests/e2e/test_e2e_scrobble_kills"
if [ ! -x "$test" ]; then
    echo "no $test: build the tests first" >&2
    exit 1
fi
export VANTLE_SCROBBLE_KILLS="$kills" VANTLE_EXE="$build/src/app/vantle" QT_QPA_PLATFORM=offscreen \
    VANTLE_AUDIO_SINK="fakesink sync=true"
exec "$root/tests/support/run-with-dbus.sh" "$test" -maxwarnings 0
