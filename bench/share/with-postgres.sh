#!/usr/bin/env bash
# Runs bench_share with a throw-away PostgreSQL cluster (Debian's postgresql) for its
# two-instance phase: initdb in a temporary folder, a server on a Unix socket there only (no TCP),
# removed afterwards. As root the cluster runs as the unprivileged user nobody.
#   bench/share/with-postgres.sh <build>/bench/share/bench_share [seconds] [runs]
set -euo pipefail
bench=$1
shift
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
dir=$(mktemp -d /tmp/vantle-bench-pg.XXXXXX)
as=()
if [ "$(id -u)" = 0 ]; then
    chmod 755 "$dir"
    mkdir "$dir/data" "$dir/run"
    chown nobody "$dir/data" "$dir/run"
    as=(runuser -u nobody --)
else
    mkdir "$dir/data" "$dir/run"
fi
cleanup() {
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap cleanup EXIT
"${as[@]}" "$bin/initdb" -D "$dir/data" -U vantle --auth=trust -E UTF8 --locale=C >/dev/null
"${as[@]}" "$bin/pg_ctl" -D "$dir/data" -o "-c listen_addresses='' -k $dir/run -c max_connections=100" \
    -l "$dir/data/server.log" -w start >/dev/null
VANTLE_BENCH_POSTGRESQL="host=$dir/run port=5432 dbname=postgres user=vantle" "$bench" "$@"
