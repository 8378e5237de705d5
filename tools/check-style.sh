#!/usr/bin/env bash
# The formatting and spelling checks over the tracked sources (a few seconds): clang-format with
# the repository's .clang-format, and codespell over words split at camel case, with the
# established names of tools/spelling-names.txt let through. Prints what is wrong and fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
status=0

mapfile -t sources < <(git ls-files '*.h' '*.cpp')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
    echo "check-style: run clang-format -i on the files above" >&2
    status=1
fi

names=$(grep -v '^\s*#' tools/spelling-names.txt | grep -v '^\s*$' | paste -sd '|')
mapfile -t texts < <(git ls-files | grep -vE '\.(png|jpg|svg|ico|mp3|ogg|db)$|^tools/spelling-names\.txt$')
# Words: a capital may start one; a run of capitals is one (NETWORK_ERROR, VTPlaylist).
if ! codespell --regex '[A-Z]?[a-z]+|[A-Z]+(?![a-z])' --ignore-regex "\\b($names)\\b" "${texts[@]}"; then
    echo "check-style: fix the spelling above (established names go in tools/spelling-names.txt)" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "check-style: formatting and spelling are clean"
exit "$status"
