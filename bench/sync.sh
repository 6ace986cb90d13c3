#!/usr/bin/env bash
# sync.sh - kestavo-sync from outside (sync-latency) against a PostgreSQL 15
# of its own, in a temporary folder on a socket there, fsync on as in an
# office: the lag from a lot on disk to its row committed (p50, p99) and
# the CPU a lot costs, after 1,000 lots and after SYNC_JOURNAL (100000);
# a backlog caught up against a bare COPY of the same rows; the same rows
# by a bare libpq loop; the wake-ups while the database is away.
# SYNC_LOTS (default 300) lots for the lag, SYNC_BACKLOG (100000) for the
# backlog, SYNC_AWAY_SECONDS (60) away.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench="$build/bench/sync-latency"
pg=/usr/lib/postgresql/15/bin
if [[ ! -x "$bench" || ! -x "$build/kestavo-sync" ]]; then
    echo "bench: sync-latency or kestavo-sync is not built (libpq-dev)" >&2
    exit 1
fi
if [[ ! -x "$pg/initdb" ]]; then
    echo "bench: PostgreSQL 15 is not installed" >&2
    exit 1
fi
dir="$(mktemp -d /tmp/kestavo-bench-pg-XXXXXX)"
as=()
if [[ $(id -u) -eq 0 ]]; then
    user=postgres
    id "$user" >/dev/null 2>&1 || user=nobody
    chown "$user" "$dir"
    as=(runuser -u "$user" --)
fi
mkdir "$dir/away" # a socket folder with no server in it
cleanup() {
    (cd / && "${as[@]}" "$pg/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1) || true
    rm -rf "$dir"
}
trap cleanup EXIT
cd /
"${as[@]}" "$pg/initdb" -N -A trust -U postgres -D "$dir/data" >/dev/null
"${as[@]}" "$pg/pg_ctl" -w -D "$dir/data" -l "$dir/log" \
    -o "-c listen_addresses= -c unix_socket_directories=$dir" start >/dev/null
conninfo="host=$dir user=postgres dbname=postgres"
"$build/kestavo-sync" --init --db "$conninfo" >/dev/null
"$bench" "$conninfo" "$build/kestavo-sync" "${SYNC_LOTS:-300}" "${SYNC_JOURNAL:-100000}" "${SYNC_BACKLOG:-100000}" \
    "${SYNC_AWAY_SECONDS:-60}" "$dir/away"
