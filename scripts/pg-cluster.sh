#!/usr/bin/env bash
# Throwaway PostgreSQL cluster for the tests.
#   pg-cluster.sh start DIR   -> prints the port on stdout
#   pg-cluster.sh stop DIR
#   pg-cluster.sh restart DIR -> starts a stopped cluster again on its port
#   pg-cluster.sh freeze DIR  -> the server and its sessions stopped in their
#                                tracks (SIGSTOP): connections stay open and
#                                nothing answers, as a hung machine looks
#   pg-cluster.sh thaw DIR    -> they go on
# Runs the server as the postgres user when called as root.
set -euo pipefail

cmd=${1:?start|stop|restart|freeze|thaw}
dir=${2:?folder}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || { echo "pg-cluster: no PostgreSQL server installed" >&2; exit 1; }

as_pg() {
    if [ "$(id -u)" = 0 ]; then
        su postgres -s /bin/sh -c "$(printf '%q ' "$@")"
    else
        "$@"
    fi
}

# The server process and its children (the sessions and helpers) get `signal`.
signal_server() {
    local pid
    pid=$(head -n 1 "$dir/data/postmaster.pid" 2>/dev/null) || return 0
    [ -n "$pid" ] || return 0
    kill "-$1" "$pid" $(pgrep -P "$pid") 2>/dev/null || true
}

port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start_server() {
    as_pg "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
        -o "-p $1 -k $dir -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null 2>&1
}

case "$cmd" in
start)
    mkdir -p "$dir"
    [ "$(id -u)" = 0 ] && chown postgres:postgres "$dir"
    as_pg "$bindir/initdb" -D "$dir/data" -U postgres --no-sync --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; exit 1; }
    for attempt in $(seq 1 40); do
        port=$(( 20000 + (RANDOM * 7 + attempt) % 30000 ))
        port_busy "$port" && continue
        if start_server "$port"; then
            echo "$port" >"$dir/port"
            echo "$port"
            exit 0
        fi
    done
    cat "$dir/server.log" >&2 || true
    echo "pg-cluster: could not start a server" >&2
    exit 1
    ;;
restart)
    start_server "$(cat "$dir/port")" || { cat "$dir/server.log" >&2; exit 1; }
    ;;
freeze)
    signal_server STOP
    ;;
thaw)
    signal_server CONT
    ;;
stop)
    signal_server CONT
    [ -d "$dir/data" ] && as_pg "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: $0 start|stop|restart|freeze|thaw DIR" >&2
    exit 2
    ;;
esac
