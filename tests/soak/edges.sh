# The edges of what the program reads and listens on: what another user,
# a damaged disk or a careless hand puts at a file's name or into a value,
# and callers on its socket that never speak or are stopped while they
# wait. Each run with one of these must end in time with a documented
# status, move DATA only as its line allows and lose no punch (the
# checkpoints judge the day files); the soak then takes the fault away and
# the next runs go on as before.

EDGE_IDLE_CALLERS=64 # more than the running program serves at once

edge_fault_weights() {
    echo special-file 6 damaged-settings 3 damaged-record 3 handover-stop 4 idle-callers 3
    # A link of another user's needs root to be made.
    [ "$(id -u)" = 0 ] && echo foreign-link 2
    return 0
}

is_edge_fault() {
    case $1 in
    special-file | damaged-settings | damaged-record | handover-stop | idle-callers | foreign-link) return 0 ;;
    esac
    return 1
}

# The statuses each edge allows; the ending's own checks come first.
edge_allowed() {
    case $fault in
    special-file)
        case $edge_target in
        settings) echo 1 ;;
        *) echo "0 1" ;;
        esac
        ;;
    damaged-settings | foreign-link) echo 1 ;;
    damaged-record | idle-callers) echo 0 ;;
    handover-stop) echo 3 ;;
    esac
}

# A run that cannot take its settings does not know where the day files
# are, so it cannot sweep a killed run's temporary files there: they wait
# for the next run that can.
edge_keeps_leftovers() {
    case $fault in
    foreign-link | damaged-settings) return 0 ;;
    special-file) [ "$edge_target" = settings ] ;;
    *) return 1 ;;
    esac
}

run_edge_fault() {
    case $fault in
    special-file) edge_special_file ;;
    damaged-settings) edge_damaged_settings ;;
    damaged-record) edge_damaged_record ;;
    foreign-link) edge_foreign_link ;;
    handover-stop) edge_handover_stop ;;
    idle-callers) edge_idle_callers ;;
    esac
}

# ------------------------------------------------------------ small tools

# --status while the fault is in place: it answers within 10 s with one
# printable line of bounded length, whatever the folder holds.
status_probe() { # WHY
    local out=$base/probe.log run_rc=$rc status_pid
    (cd "$folder" && exec env -u LC_ALL LC_TIME="$locale" LD_PRELOAD="$PRELOAD" \
        FAKETIME="@$(printf '%(%F %T)T' "$prog_epoch")" FAKETIME_DONT_FAKE_MONOTONIC=1 \
        "$PROGRAM" --status) >"$out" 2>/dev/null &
    status_pid=$!
    if ! finish_within 10 "$status_pid"; then
        fail "--status with $1 did not answer within 10 s"
    elif ((rc > 3)); then
        fail "--status with $1 exited $rc"
    elif (($(wc -l <"$out") != 1)) || (($(wc -c <"$out") > 1024)) || LC_ALL=C grep -q '[[:cntrl:]]' <(tr -d '\n' <"$out"); then
        fail "--status with $1 did not print one printable line of at most 1,023 bytes: $(head -c 200 "$out" | cat -v)"
    fi
    rc=$run_rc
}

# The day file of DAY (FICHEIRO=out/M).
day_file() { echo "$folder/out/M-$(printf '%(%Y%m%d)T' $(($1 * 86400))).csv"; }

make_special() { # KIND PATH
    rm -rf "$2"
    case $1 in
    fifo) mkfifo -m 0666 "$2" ;;
    folder) mkdir "$2" ;;
    esac
}

is_special() { [ -e "$1" ] && [ ! -f "$1" ] || [ -L "$1" ]; }

# Whether the run wrote a day file or DATA: it must have done neither.
wrote_nothing_since() { # MARKER DATA_LINE
    local written
    written=$(find "$folder/out" -type f -newer "$1" 2>/dev/null | head -n 3)
    [ -z "$written" ] || fail "$fault: day files written by a run that must stop first: $written"
    [ "$(grep -a '^DATA=' "$folder/TivanoMarcacoes.ini" || true)" = "$2" ] ||
        fail "$fault: DATA moved: $(grep -a '^DATA=' "$folder/TivanoMarcacoes.ini" | cat -v)"
}

# ------------------------------------------------------------ the faults

# A FIFO or a folder at the name of a file the run reads or replaces: the
# settings file, a record, or a day file the run will read back or write.
edge_special_file() {
    local -a targets=(settings run-record day-record)
    # A day the run reads, new or again: DATA stays when it fails there,
    # so the next run reads that day anew.
    local -a days=()
    if [ -z "$asked_day" ]; then
        ((new_first > new_last)) || days+=("$new_first" "$new_last")
        ((review_first > review_last)) || days+=("$review_first" "$review_last")
    fi
    ((${#days[@]} == 0)) || targets+=(day-file day-file)
    edge_target=${targets[RANDOM % ${#targets[@]}]}
    local kind=fifo path saved=$base/edge-saved
    ((RANDOM % 3)) || kind=folder
    case $edge_target in
    settings) path=$folder/TivanoMarcacoes.ini ;;
    run-record) path=$folder/.TivanoMarcacoes.estado ;;
    day-record) path=$folder/.TivanoMarcacoes.dias ;;
    day-file)
        local pick=$((RANDOM % (${#days[@]} / 2) * 2))
        path=$(day_file $((days[pick] + RANDOM % (days[pick + 1] - days[pick] + 1))))
        ;;
    esac
    changes+=("a $kind at $(basename "$path")")
    rm -rf "$saved"
    [ -f "$path" ] && cp -p "$path" "$saved"
    make_special "$kind" "$path"
    [ "$edge_target" = day-file ] || status_probe "a $kind at $(basename "$path")"
    launch "$prog_epoch" "$log" "${args[@]}"
    finish_within "$HARD_LIMIT" "$pid" || true
    if is_special "$path"; then
        # A day file the run did not put in place is a day not exported:
        # the run must not have said it was.
        if [ "$edge_target" = day-file ] && ((rc == 0)); then
            fail "special-file: the run ended with status 0 and left a $kind at $(basename "$path")"
        fi
        rm -rf "$path"
        [ -f "$saved" ] && mv "$saved" "$path"
    fi
    return 0
}

# A control character in a value: the run stops before it reads a punch
# or writes a file, and DATA stays.
edge_damaged_settings() {
    local ini=$folder/TivanoMarcacoes.ini saved=$base/edge-saved marker=$base/edge-marker data_line
    cp -p "$ini" "$saved"
    case $((RANDOM % 3)) in
    0) perl -pi -e 's|^FICHEIRO=out/M\r$|FICHEIRO=out/M\0X\r|' "$ini" && changes+=("a NUL in FICHEIRO") ;;
    1) perl -pi -e 's|^REVER=(\d+)\r$|REVER=$1\x1b\r|' "$ini" && changes+=("an ESC in REVER") ;;
    2) perl -pi -e 's|^INICIO=07:30\r$|INICIO=07:\x0130\r|' "$ini" && changes+=("a control character in INICIO") ;;
    esac
    data_line=$(grep -a '^DATA=' "$ini" || true)
    touch "$marker"
    launch "$prog_epoch" "$log" "${args[@]}"
    finish_within "$HARD_LIMIT" "$pid" || true
    wrote_nothing_since "$marker" "$data_line"
    mv "$saved" "$ini"
}

# Junk in a record of the program's own: the run goes on (a record lost
# loses nothing), and --status still prints one printable line.
edge_damaged_record() {
    local path
    if ((RANDOM % 2)); then path=$folder/.TivanoMarcacoes.dias; else path=$folder/.TivanoMarcacoes.estado; fi
    case $((RANDOM % 3)) in
    0) head -c 65536 /dev/urandom >"$path" && changes+=("$(basename "$path") random bytes") ;;
    1) { printf 'format=1\nresult=completed\ntext=\033[31m\000'; head -c 300000 /dev/zero | tr '\0' 'x'; } >"$path" && changes+=("$(basename "$path") one long line with control characters") ;;
    2) printf 'first_day=10000-01-01\nlast_day=9999-12-31\n2026-99-99;-1;zz;\n' >"$path" && changes+=("$(basename "$path") values out of range") ;;
    esac
    status_probe "a damaged $(basename "$path")"
    launch "$prog_epoch" "$log" "${args[@]}"
    finish_within "$HARD_LIMIT" "$pid" || true
}

# The settings file as another user's link to a good copy of it: never
# read or written through.
edge_foreign_link() {
    local ini=$folder/TivanoMarcacoes.ini copy=$folder/.settings-elsewhere marker=$base/edge-marker data_line
    data_line=$(grep -a '^DATA=' "$ini" || true)
    mv "$ini" "$copy"
    ln -s "$copy" "$ini"
    chown -h nobody "$ini"
    changes+=("the settings file a link of nobody's")
    touch "$marker"
    launch "$prog_epoch" "$log" "${args[@]}"
    finish_within "$HARD_LIMIT" "$pid" || true
    rm -f "$ini"
    mv "$copy" "$ini"
    wrote_nothing_since "$marker" "$data_line"
}

# A caller handed over to a --headless whose run waits on a frozen
# database, stopped while it waits: it ends within the stop's limit, and
# the run it asked for is interrupted (DATA stays).
edge_handover_stop() {
    start_headless
    if [ "$engine" = sqlite ]; then engine_freeze 40; else engine_freeze; fi
    launch "$prog_epoch" "$log" "${args[@]}"
    wait_catching
    sleep "$(printf '0.%03d' $((200 + RANDOM % 800)))"
    stop_program
    engine_thaw
    edge_end_headless
}

# Idle callers beyond the number served at once, holding their connections
# while a real caller hands its run over: it is still answered.
edge_idle_callers() {
    start_headless
    local held=$base/idle-held holder
    rm -f "$held"
    perl -MIO::Socket::UNIX -e '
        my ($path, $n, $held) = @ARGV; my @callers;
        for (1 .. $n) {
            my $c = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $path) or last;
            push @callers, $c;
        }
        open(my $f, ">", $held); print $f scalar(@callers), "\n"; close $f;
        sleep 20;' "$(socket_path)" "$EDGE_IDLE_CALLERS" "$held" &
    holder=$!
    wait_until 20 test -s "$held" || fail "idle-callers: the idle callers did not connect within 20 s"
    changes+=("$(cat "$held" 2>/dev/null || echo 0) idle callers")
    launch "$prog_epoch" "$log" "${args[@]}"
    finish_within "$HARD_LIMIT" "$pid" || true
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    [ -S "$(socket_path)" ] || fail "idle-callers: the --headless no longer listens"
    end_headless
}

# The --headless of handover-stop: what it wrote is the run's outcome (a
# stop that came before the run was taken leaves none).
edge_end_headless() {
    local caller_rc=$rc
    kill -TERM "$headless" 2>/dev/null || true
    finish_within "$STOP_LIMIT" "$headless" || fail "the --headless did not end within $STOP_LIMIT s of SIGTERM"
    ((rc == 0)) || fail "the --headless ended with status $rc after SIGTERM"
    ! grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$base/headless-$i.log" ||
        fail "the --headless: a sanitizer report (headless-$i.log)"
    headless_line=$(outcome_line "$base/headless-$i.log")
    # A stop that came before the run was taken leaves the run to go on.
    case $(status_of_line "$headless_line") in
    3 | none) ;;
    *) [[ $(outcome_line "$log") == *"não recebeu o pedido"* ]] ||
        fail "handover-stop: the run asked for went on: $headless_line" ;;
    esac
    rc=$caller_rc
}
