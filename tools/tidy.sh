#!/usr/bin/env bash
# clang-tidy with the repository's .clang-tidy over the C++ of src/, server/ and tools/station/,
# from the compile database of preset "tidy" (one file per translation unit; configuring is
# enough, as no source includes a file the build generates but the configure-time
# base/VTExport.h and, where a source includes moc output, the autogen targets built first).
#
#   tools/tidy.sh            the sources a change touches: those changed since the last commit of
#                            tools/tidy-baseline (committed or not), and those including a changed
#                            header; everything when .clang-tidy or this script changed since, or
#                            when that commit is not in the clone (a shallow one)
#   tools/tidy.sh --all      every source (the release checklist)
#   tools/tidy.sh --all --mark   the same, and on success rewrites tools/tidy-baseline, to be
#                            committed with nothing else, so later runs start from that commit
#
# Runs $VANTLE_TIDY_JOBS (default: the usable cores) files at once; prints each finding once (a
# header's findings show in every file including it); the status is non-zero on any finding.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
baseline=tools/tidy-baseline
all=0
mark=0
for arg in "$@"; do
    case "$arg" in
    --all) all=1 ;;
    --mark) mark=1 ;;
    *)
        echo "usage: tools/tidy.sh [--all [--mark]]" >&2
        exit 2
        ;;
    esac
done
if [ "$mark" = 1 ] && [ "$all" = 0 ]; then
    echo "tidy: --mark needs --all" >&2
    exit 2
fi
tidy=$(command -v clang-tidy-14 || command -v clang-tidy) || {
    echo "tidy: clang-tidy is missing (tools/deps.sh installs it)" >&2
    exit 1
}
jobs=${VANTLE_TIDY_JOBS:-$(nproc)}
build=build/tidy
start=$(date +%s)

if ! cmake --preset tidy >/dev/null; then
    echo "tidy: cannot configure preset tidy" >&2
    exit 1
fi

# Every source in scope that the build compiles (a source outside the database has no flags).
mapfile -t known < <(python3 - "$build/compile_commands.json" "$root" <<'EOF'
import json, os, sys
root = sys.argv[2] + os.sep
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = path[len(root):] if path.startswith(root) else None
    if rel and rel.startswith(("src/", "server/", "tools/station/")):
        print(rel)
EOF
)

if [ "$all" = 0 ]; then
    base=$(git log -1 --format=%H -- "$baseline" 2>/dev/null)
    if [ -z "$base" ] || ! git cat-file -e "$base^{commit}" 2>/dev/null; then
        echo "tidy: no commit of $baseline in this clone: checking everything"
        all=1
    else
        # Committed since the baseline, changed in the work tree, or new and not ignored.
        mapfile -t changed < <({
            git diff --name-only "$base" --
            git ls-files --others --exclude-standard
        } | sort -u)
        for f in "${changed[@]}"; do
            if [ "$f" = .clang-tidy ] || [ "$f" = tools/tidy.sh ]; then
                echo "tidy: $f changed since ${base:0:12}: checking everything"
                all=1
            fi
        done
    fi
fi

# The files that include `$1`, a header, as src/ spells it ("base/VTService.h") or, in the flat
# folders of server/ and tools/station/, as its own folder does ("VTShareStore.h").
includers() {
    if [[ $1 == src/* ]]; then
        git grep -lF "#include \"${1#src/}\"" -- src
    else
        git grep -lF "#include \"$(basename "$1")\"" -- "$(dirname "$1")"
    fi
}

if [ "$all" = 1 ]; then
    files=("${known[@]}")
else
    # A changed header is checked through every source that includes it, directly or through
    # other headers.
    declare -A touched=()
    queue=()
    for f in "${changed[@]}"; do
        [ -f "$f" ] || continue
        case "$f" in
        src/*.h | server/*.h | tools/station/*.h) queue+=("$f") ;;
        esac
        touched[$f]=1
    done
    while [ ${#queue[@]} -gt 0 ]; do
        h=${queue[0]}
        queue=("${queue[@]:1}")
        while read -r f; do
            if [ -z "${touched[$f]:-}" ]; then
                touched[$f]=1
                [[ $f == *.h ]] && queue+=("$f")
            fi
        done < <(includers "$h")
    done
    files=()
    for k in "${known[@]}"; do
        [ -n "${touched[$k]:-}" ] && files+=("$k")
    done
    echo "tidy: ${#files[@]} of ${#known[@]} sources touched since ${base:0:12}"
fi

# Sources that include moc output need the autogen targets of the build.
if [ ${#files[@]} -gt 0 ] && grep -qE '^#include "(moc_[^"]*\.cpp|[^"]*\.moc)"' "${files[@]}"; then
    mapfile -t autogen < <(ninja -C "$build" -t targets all | sed -n 's/^\([^: ]*_autogen\): phony$/\1/p')
    if ! cmake --build "$build" --target "${autogen[@]}" >/dev/null; then
        echo "tidy: cannot generate the moc files" >&2
        exit 1
    fi
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
status=0
if [ ${#files[@]} -gt 0 ]; then
    # One log per source, named by its index; the header filter is this checkout's folders only.
    export tidy build logs
    filter="^$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')/(src|server|tools/station)/"
    export filter
    for i in "${!files[@]}"; do printf '%s\0%s\0' "$i" "${files[$i]}"; done |
        xargs -0 -P "$jobs" -n 2 bash -c '
            "$tidy" -p "$build" --quiet --header-filter="$filter" "$2" >"$logs/$1.log" 2>&1 ||
                echo "$2" >"$logs/$1.failed"' _
    if compgen -G "$logs/*.failed" >/dev/null; then
        status=1
        # Each diagnostic once, with its source lines and notes, in the order of the sources.
        for i in "${!files[@]}"; do
            [ -f "$logs/$i.log" ] && cat "$logs/$i.log"
        done | grep -vE '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$' | awk '
            /^[^ ].*:[0-9]+:[0-9]+: (warning|error): / { show = !seen[$0]++ }
            /^(Error|error)[: ]/ { print; next }
            show'
        echo "tidy: findings in $(cat "$logs"/*.failed | wc -l) of ${#files[@]} sources (above)" >&2
    fi
fi

seconds=$(($(date +%s) - start))
if [ "$status" -eq 0 ]; then
    echo "tidy: ${#files[@]} sources clean in ${seconds} s ($jobs at once)"
    if [ "$mark" = 1 ]; then
        {
            echo "# tools/tidy.sh --all found nothing in the tree this file was committed with;"
            echo "# tools/tidy.sh checks the sources changed since that commit (tools/test.sh)."
            echo "$(git rev-parse HEAD) $(date -u +%Y-%m-%d)"
        } >"$baseline"
        echo "tidy: rewrote $baseline; commit it alone"
    fi
fi
exit "$status"
