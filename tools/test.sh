#!/usr/bin/env bash
# Builds everything and runs every test; then builds the core with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the core tests again. Both test runs always happen; the
# exit status is non-zero when a build or any test failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# Most tests wait on sockets and timers rather than the CPU, so run a few more than there are cores.
test_jobs=$((jobs + 2))
bash "$root/tools/deps.sh"

status=0
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
(cd "$build" && ctest --output-on-failure -j "$test_jobs" --timeout 600) || status=1

san="$root/build/sanitize"
cmake -S "$root" -B "$san" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTLE_SANITIZE=ON -DVANTLE_CORE_ONLY=ON \
    -DVANTLE_BUILD_BENCH=OFF >/dev/null
cmake --build "$san" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$san" && ctest --output-on-failure -j "$test_jobs" -L core --timeout 600) || status=1

if [ "$status" -ne 0 ]; then
    echo "tools/test.sh: some tests failed (see above)" >&2
else
    echo "tools/test.sh: all tests passed"
fi
exit "$status"
