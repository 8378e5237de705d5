#!/usr/bin/env bash
# Checks formatting and spelling, builds everything (preset "test": warnings as errors) and runs
# every test (among them test_package: the Debian package made with cpack from this same build,
# installed into a temporary root and played, so no third build); then builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer with leak detection (preset "sanitize") and
# runs the core, widget and desktop tests again, then the core tests under ThreadSanitizer
# (preset "tsan"), and runs each libFuzzer
# target of the fuzz build (preset "fuzz", clang) for a bounded time (tools/fuzz.sh;
# VANTLE_FUZZ_SECONDS, 10 by default). VANTLE_CI_ROTATE=1 runs only one of the ThreadSanitizer
# and the AddressSanitizer passes, alternating by day, for a machine where both do not fit; it is
# the default on three cores or fewer, where the whole run would take over 30 minutes (a cold run
# on 2 cores took 28 minutes with both passes before the tray and scrobbling tests came; set
# VANTLE_CI_ROTATE=0 to run both there). Every
# step always runs; the exit status is non-zero when a check, a build or any test failed.
# clang-tidy (tools/tidy.sh) checks the sources changed since its last run over the whole tree,
# which tools/tidy-baseline marks; the release checklist runs it over everything.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
# Most tests wait on sockets and timers rather than the CPU, so run a few more than there are cores.
test_jobs=$((jobs + 2))
bash tools/deps.sh || exit 1

status=0
bash tools/check-style.sh || status=1
bash tools/tidy.sh || status=1

if cmake --preset test >/dev/null && cmake --build --preset test -j "$jobs"; then
    ctest --preset test -j "$test_jobs" || status=1
else
    status=1
fi

run_asan=1
run_tsan=1
if [ -z "${VANTLE_CI_ROTATE:-}" ] && [ "$jobs" -le 3 ]; then
    VANTLE_CI_ROTATE=1
    echo "tools/test.sh: $jobs cores: one sanitizer pass today (VANTLE_CI_ROTATE=0 runs both)"
fi
if [ "${VANTLE_CI_ROTATE:-0}" = 1 ]; then
    if [ $(( $(date +%j | sed 's/^0*//') % 2 )) -eq 0 ]; then run_tsan=0; else run_asan=0; fi
fi

if [ "$run_asan" = 1 ]; then
    if cmake --preset sanitize >/dev/null && cmake --build --preset sanitize -j "$jobs"; then
        # The reports go to files (the program under test points its standard error at its log
        # file in the test's temporary home, which goes with the test); they are printed here. A
        # test that fails is run once more: the widget tests' exit under load has shown a leak
        # report that no rerun reproduced; one that fails twice fails the stage.
        reports="$root/build/sanitize/sanitizer-reports"
        rm -rf "$reports" && mkdir -p "$reports"
        ctest --preset sanitize -j "$test_jobs" --repeat until-pass:2 || status=1
        for report in "$reports"/*; do
            [ -e "$report" ] || continue
            if grep -qE "ERROR: |runtime error|leak of" "$report"; then
                echo "---- sanitizer report $report"
                cat "$report"
            fi
        done
    else
        status=1
    fi
fi

if [ "$run_tsan" = 1 ]; then
    if cmake --preset tsan >/dev/null && cmake --build --preset tsan -j "$jobs"; then
        ctest --preset tsan -j "$test_jobs" || status=1
    else
        status=1
    fi
fi

if cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$jobs"; then
    bash tools/fuzz.sh "$root/build/fuzz" || status=1
else
    status=1
fi

if [ "$status" -ne 0 ]; then
    echo "tools/test.sh: some checks or tests failed (see above)" >&2
else
    echo "tools/test.sh: all checks and tests passed"
fi
exit "$status"
