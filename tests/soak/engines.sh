# The punch databases of the soak, one engine at a time, behind the same
# few functions: make the table, apply SQL, and the faults of the server.
# The soak sets `engine` (sqlite or pg) and `base` (the engine's scratch
# folder) before calling them.
#   engine_start            the table, empty; sets `connection`
#   engine_sql              SQL on standard input, in one transaction
#   engine_stop/engine_kill the server stopped at once (pg), the file gone (sqlite)
#   engine_restart          as it was
#   engine_freeze SECONDS   no answer for that long (pg: the server stopped
#                           in its tracks; sqlite: a writer holds the lock)
#   engine_thaw             answers again
#   engine_kill_writer      sqlite: a writer killed in the middle of its
#                           transaction, its journal left hot

PG_DRIVER=""
pg_port=""
lock_holder=""

# The punch table; {TS} is the engine's date-time type.
PUNCH_TABLE="CREATE TABLE marcacoes (id integer, dataval {TS}, datahora {TS}, sentido smallint,
                        empid integer, empname varchar(50), sentidochar varchar(10),
                        diasemana varchar(10));
CREATE INDEX marcacoes_dia ON marcacoes (dataval);"

engine_start() {
    case $engine in
    sqlite)
        punch_db=$base/punches.db
        sqlite3 "$punch_db" <<<"${PUNCH_TABLE//\{TS\}/datetime}"
        connection="Driver=SQLite3;Database=$punch_db"
        ;;
    pg)
        pg_port=$("$PG_CLUSTER" start "$base/pg")
        psql_run <<<"${PUNCH_TABLE//\{TS\}/timestamp}" >/dev/null
        connection="Driver=$PG_DRIVER;Server=127.0.0.1;Port=$pg_port;Database=postgres;Uid=postgres;"
        ;;
    esac
}

engine_end() {
    engine_thaw
    [ "$engine" = pg ] && "$PG_CLUSTER" stop "$base/pg" >/dev/null 2>&1 || true
}

psql_run() {
    psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U postgres -d postgres "$@"
}

engine_sql() {
    case $engine in
    sqlite) { echo 'BEGIN;'; cat; echo 'COMMIT;'; } | sqlite3 -bail "$punch_db" ;;
    pg) { echo 'BEGIN;'; cat; echo 'COMMIT;'; } | psql_run >/dev/null ;;
    esac
}

engine_stop() {
    case $engine in
    sqlite) mv "$punch_db" "$punch_db.away" ;;
    pg) "$PG_CLUSTER" stop "$base/pg" ;;
    esac
}

engine_restart() {
    case $engine in
    sqlite) [ -e "$punch_db.away" ] && mv "$punch_db.away" "$punch_db" || true ;;
    pg) pg_isready -q -h 127.0.0.1 -p "$pg_port" || "$PG_CLUSTER" restart "$base/pg" ;;
    esac
}

# A writer that takes the whole database and keeps it for SECONDS. It says
# when it holds the lock: a short hold may be over before a probe from
# outside would see it on a loaded machine.
sqlite_lock_for() { # SECONDS
    local held=$base/lock-held
    rm -f "$held"
    printf 'BEGIN EXCLUSIVE;\nUPDATE marcacoes SET sentido = sentido;\n.shell touch %s\n.shell sleep %s\nCOMMIT;\n' \
        "$held" "$1" | sqlite3 "$punch_db" >/dev/null 2>&1 &
    lock_holder=$!
    wait_until 30 test -e "$held" || { echo "# the writer did not take the database's lock in 30 s"; return 1; }
}

engine_freeze() { # SECONDS (sqlite: how long the lock is held at most)
    case $engine in
    sqlite) sqlite_lock_for "$1" ;;
    pg) "$PG_CLUSTER" freeze "$base/pg" ;;
    esac
}

engine_thaw() {
    case $engine in
    sqlite)
        if [ -n "$lock_holder" ]; then
            # The shell's sleep goes first: the writer then commits and ends.
            local children
            children=$(pgrep -P "$lock_holder" || true)
            [ -n "$children" ] && kill -TERM $children 2>/dev/null || true
            wait_until 10 has_ended "$lock_holder" || kill -KILL "$lock_holder" 2>/dev/null || true
            wait "$lock_holder" 2>/dev/null || true
            lock_holder=""
        fi
        ;;
    pg) [ -n "$pg_port" ] && "$PG_CLUSTER" thaw "$base/pg" || true ;;
    esac
}

# The writer dies with its transaction open: its journal stays, hot, for the
# next reader to roll back.
engine_kill_writer() {
    [ -n "$lock_holder" ] || return 0
    local children
    children=$(pgrep -P "$lock_holder" || true)
    kill -KILL "$lock_holder" 2>/dev/null || true
    [ -n "$children" ] && kill -KILL $children 2>/dev/null || true
    wait "$lock_holder" 2>/dev/null || true
    lock_holder=""
}
