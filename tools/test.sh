#!/usr/bin/env bash
# Checks formatting and spelling, builds everything (preset "test": warnings as errors) and runs
# every test (among them test_package: the Debian package made with cpack from this same build,
# installed into a temporary root and played, so no third build); then builds the core with
# AddressSanitizer and UndefinedBehaviorSanitizer (preset "sanitize") and runs the core tests
# again. Every step always runs; the exit status is non-zero when a check, a build or any test
# failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
# Most tests wait on sockets and timers rather than the CPU, so run a few more than there are cores.
test_jobs=$((jobs + 2))
bash tools/deps.sh || exit 1

status=0
bash tools/check-style.sh || status=1

if cmake --preset test >/dev/null && cmake --build --preset test -j "$jobs"; then
    ctest --preset test -j "$test_jobs" || status=1
else
    status=1
fi

if cmake --preset sanitize >/dev/null && cmake --build --preset sanitize -j "$jobs"; then
    ctest --preset sanitize -j "$test_jobs" || status=1
else
    status=1
fi

if [ "$status" -ne 0 ]; then
    echo "tools/test.sh: some checks or tests failed (see above)" >&2
else
    echo "tools/test.sh: all checks and tests passed"
fi
exit "$status"
