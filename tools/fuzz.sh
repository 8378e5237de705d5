#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz build for a bounded time on a copy of its corpus
# (tests/fuzz/corpus/<name>), and prints the executions each made. VANTLE_FUZZ_SECONDS sets the
# time per target (10 by default; longer on demand). New inputs stay in the copy; a crash leaves
# its input in build/fuzz/crashes and fails the run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/fuzz}" && pwd)
seconds=${VANTLE_FUZZ_SECONDS:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/crashes"
status=0
for target in plist record_import link config playlist_answer; do
    exe="$build/tests/fuzz/fuzz_$target"
    if [ ! -x "$exe" ]; then
        echo "tools/fuzz.sh: $exe is missing" >&2
        status=1
        continue
    fi
    mkdir -p "$work/$target"
    cp -r "$root/tests/fuzz/corpus/$target/." "$work/$target/" 2>/dev/null || true
    log="$work/$target.log"
    if ! (cd "$work" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=262144 \
        -artifact_prefix="$build/crashes/$target-" "$work/$target" >"$log" 2>&1); then
        status=1
        tail -40 "$log" >&2
    fi
    # libFuzzer's closing "Done N runs" line; the last status line ("#N ...") when it stopped
    # early. (Not any "#N" of the log: the recommended dictionary it prints may contain one.)
    runs=$(grep -oE '^Done [0-9]+ runs' "$log" | grep -oE '[0-9]+' | tail -1)
    [ -z "$runs" ] && runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
    echo "fuzz_$target: ${runs:-0} executions in ${seconds} s"
done
exit "$status"
