# The simulated days of one engine: what changes between two runs, which
# fault each run meets, the run itself, and what the soak then expects.

FIRST_DAY=$(($(date -u -d 2026-09-01 +%s) / 86400)) # the first run's day
HISTORY_DAYS=20                                    # punches before it
BIG_DAY=$((FIRST_DAY - HISTORY_DAYS - 1))          # the earliest day: 20,000 punches
BIG_DAY_PUNCHES=20000
CHECKPOINT_EVERY=8

# Faults a run may meet, with their weights.
fault_weights() {
    echo none 30 frozen 8 frozen-stop 8 frozen-long 1 db-stopped 6 db-killed 6 \
        program-killed 8 stop 5 two-at-once 6 handover 6
    ((MOUNTS)) && echo disk-full 5 read-only 5
    edge_fault_weights
}

count() { fault_count[$1]=$((${fault_count[$1]:-0} + 1)); }

pick_fault() {
    local -a table
    read -ra table <<<"$(fault_weights | tr '\n' ' ')"
    local total=0 i r
    for ((i = 1; i < ${#table[@]}; i += 2)); do total=$((total + table[i])); done
    r=$((RANDOM % total))
    for ((i = 0; i < ${#table[@]}; i += 2)); do
        r=$((r - table[i + 1]))
        if ((r < 0)); then
            fault=${table[i]}
            return
        fi
    done
}

write_settings() {
    printf '[OPCOES]\r\nINICIO=07:30\r\nFICHEIRO=out/M\r\nREVER=%s\r\n' "$rever" >"$folder/TivanoMarcacoes.ini"
}

set_rever() { # N
    rever=$1
    sed -i "s/^REVER=.*\r\$/REVER=$rever\r/" "$folder/TivanoMarcacoes.ini"
}

# ------------------------------------------------------------ between runs

advance_time() {
    local r=$((RANDOM % 100)) today=$((true_now / 86400)) minute=$((7 * 60 + 31 + RANDOM % 120))
    if ((r < 70)); then
        true_now=$(((today + 1) * 86400 + minute * 60))
    elif ((r < 82)); then
        true_now=$(((today + 2 + RANDOM % 3) * 86400 + minute * 60)) # the machine was off
    elif ((true_now % 86400 < 15 * 3600)); then
        true_now=$((true_now + (1 + RANDOM % 5) * 3600)) # again the same day
    else
        true_now=$(((today + 1) * 86400 + minute * 60))
    fi
}

# Late punches, corrections, the locale, REVER, the clock, the operator.
between_runs() {
    local today=$((true_now / 86400)) earliest day
    changes=()
    earliest=$(earliest_delivered_day)
    if ((RANDOM % 4 == 0)); then
        day=$((today - 1 - RANDOM % 10))
        ((day >= earliest)) || day=$earliest
        deliver_late "$day" $((1 + RANDOM % 3))
        count late-punches
        changes+=("late punches on $(iso "$day")")
    fi
    if ((RANDOM % 10 == 0)); then
        day=$((today - 1 - RANDOM % 8))
        correct_punch "$day"
        count corrected-punch
        changes+=("a punch of $(iso "$day") corrected")
    fi
    # Not while DATA is the operator's own text, written in the current
    # format and not yet rewritten by a run: read in the other format it is
    # no date, and the program says so at every run until the operator
    # writes it again (the soak's operator only mends a DATA after
    # yesterday).
    if ((RANDOM % 8 == 0)) && ! data_is_operators; then
        if [ "$locale" = pt_PT.UTF-8 ]; then locale=en_US.UTF-8; else locale=pt_PT.UTF-8; fi
        count locale-change
        changes+=("LC_TIME=$locale")
    fi
    if ((RANDOM % 25 == 0)); then
        local values=(0 3 7 10)
        set_rever "${values[RANDOM % 4]}"
        count rever-change
        changes+=("REVER=$rever")
    fi
    if ((skew == 0 && RANDOM % 16 == 0)); then
        skew=$((1 + RANDOM % 3))
        count clock-ahead
        changes+=("the clock $skew days ahead")
    elif ((skew == 0 && RANDOM % 30 == 0)); then
        skew=-1
        count clock-behind
        changes+=("the clock a day behind")
    elif ((skew != 0 && RANDOM % 2 == 0)); then
        skew=0
        count clock-back
        changes+=("the clock right again")
    fi
    # Told by --status that DATA is after yesterday, the operator mends it
    # as the guide says, once the clock is right.
    if ((skew == 0)) && [ -n "$data_day" ] && ((data_day > today - 1)) && ((RANDOM % 2 == 0)); then
        operator_mends_data "$last_whole_day"
        count operator-mends-data
        changes+=("DATA mended to $(iso "$last_whole_day")")
    fi
    return 0
}

# ------------------------------------------------------------ what a run reads

# The days the run will read, as the program's clock and DATA decide:
# `new_first..new_last` (a catch-up's new days), `review_first..review_last`
# (REVER's), `has_work`.
plan_run() {
    prog_epoch=$((true_now + skew * 86400))
    local yesterday=$((prog_epoch / 86400 - 1))
    review_first=1 review_last=0 has_work=1
    if [ -n "$asked_day" ]; then
        new_first=$asked_day new_last=$asked_day
        return
    fi
    new_last=$yesterday
    if [ -z "$data_day" ]; then
        new_first=$(earliest_delivered_day)
        return
    fi
    new_first=$((data_day + 1))
    if ((rever > 0)); then
        review_first=$((data_day - rever + 1))
        review_last=$((data_day < yesterday ? data_day : yesterday))
    fi
    ((new_first <= new_last || review_first <= review_last)) || has_work=0
}

# What the soak learns from a run that ended with LINE (or was killed), and
# from the other of two runs at once (a catch-up too), which ended with LINE2.
learn_from_run() { # LINE [LINE2]
    local line=$1 line2=${2:-} before=$data_day
    read_data_setting
    if [ -z "$asked_day" ]; then
        if [[ "$line $line2" == *"Exportação concluida!"* ]] || { ((rc == 137)) && [ "$ini_data" = "$new_last" ] && [ "$before" != "$new_last" ]; }; then
            # DATA is stored only once every day is written.
            mark_read "$((review_first <= review_last ? review_first : new_first))" "$new_last" "$run_no"
            data_day=$new_last
            # The days exported after they were over, for the operator's mend.
            local true_yesterday=$((true_now / 86400 - 1))
            local whole=$((new_last < true_yesterday ? new_last : true_yesterday))
            ((whole <= last_whole_day)) || last_whole_day=$whole
        elif [ -z "$line2" ] && [[ $line == *"Ultima data maior que o dia de ontem!"* ]]; then
            mark_read "$review_first" "$review_last" "$run_no"
        fi
    elif [[ $line == *"Exportação concluida!"* ]]; then
        mark_read "$asked_day" "$asked_day" "$run_no"
    fi
    [ "${ini_data:-}" = "${data_day:-}" ] ||
        fail "DATA is $( [ -n "$ini_data" ] && iso "$ini_data") after this run, the soak expected $( [ -n "$data_day" ] && iso "$data_day")"
}

# ------------------------------------------------------------ the faults

run_args() {
    if [ -n "$asked_day" ]; then echo "--day $(iso "$asked_day")"; else echo --run-now; fi
}

# One run with its fault: sets `rc`, `log`, `line`, and `elapsed` (seconds).
run_with_fault() {
    local args start pause stopped_at
    read -ra args <<<"$(run_args)"
    log=$base/run-$i.log
    start=$(now_ms)
    case $fault in
    none)
        launch "$prog_epoch" "$log" "${args[@]}"
        finish_within "$HARD_LIMIT" "$pid" || true
        ;;
    frozen) # shorter than the no-answer limit: the run waits, then goes on
        pause=$((500 + RANDOM % 2500))
        if [ "$engine" = sqlite ]; then
            engine_freeze "$(printf '%d.%03d' $((pause / 1000)) $((pause % 1000)))"
            launch "$prog_epoch" "$log" "${args[@]}"
        else
            launch "$prog_epoch" "$log" "${args[@]}"
            sleep "$(random_pause 300)"
            engine_freeze
            sleep "$(printf '%d.%03d' $((pause / 1000)) $((pause % 1000)))"
            engine_thaw
        fi
        finish_within "$HARD_LIMIT" "$pid" || true
        engine_thaw
        ;;
    frozen-stop) # SIGTERM while the server does not answer
        if [ "$engine" = sqlite ]; then
            engine_freeze 40
            launch "$prog_epoch" "$log" "${args[@]}"
            wait_catching
        else
            launch "$prog_epoch" "$log" "${args[@]}"
            wait_catching
            sleep "$(random_pause 300)"
            engine_freeze
        fi
        sleep "$(printf '0.%03d' $((300 + RANDOM % 700)))"
        stop_program
        engine_thaw
        ;;
    frozen-long) # the whole no-answer limit, for real
        if [ "$engine" = pg ] && [ "$asked_day" = "$BIG_DAY" ]; then
            # In the middle of the day's rows: once its file has grown.
            launch "$prog_epoch" "$log" "${args[@]}"
            wait_until 30 big_day_under_way || true
            engine_freeze
        else
            if [ "$engine" = sqlite ]; then engine_freeze 50; else engine_freeze; fi
            launch "$prog_epoch" "$log" "${args[@]}"
        fi
        finish_within "$HARD_LIMIT" "$pid" || true
        engine_thaw
        ;;
    db-stopped)
        engine_stop
        launch "$prog_epoch" "$log" "${args[@]}"
        finish_within "$HARD_LIMIT" "$pid" || true
        engine_restart
        ;;
    db-killed)
        if [ "$engine" = sqlite ]; then
            engine_freeze 40
            launch "$prog_epoch" "$log" "${args[@]}"
            sleep "$(random_pause 800)"
            engine_kill_writer
        else
            launch "$prog_epoch" "$log" "${args[@]}"
            sleep "$(random_pause 300)"
            engine_stop
        fi
        finish_within "$HARD_LIMIT" "$pid" || true
        engine_restart
        ;;
    program-killed)
        launch "$prog_epoch" "$log" "${args[@]}"
        wait_exec
        sleep "$(random_pause 600)"
        kill -KILL "$pid" 2>/dev/null || true
        finish_within "$HARD_LIMIT" "$pid" || true
        ;;
    stop)
        launch "$prog_epoch" "$log" "${args[@]}"
        wait_catching
        sleep "$(random_pause 500)"
        stop_program
        ;;
    disk-full)
        local free=$((RANDOM % 24)) avail
        avail=$(df --output=avail -B1024 "$folder" | tail -n 1)
        head -c $(((avail - free) * 1024)) /dev/zero >"$folder/filler" 2>/dev/null || true
        launch "$prog_epoch" "$log" "${args[@]}"
        finish_within "$HARD_LIMIT" "$pid" || true
        rm -f "$folder/filler"
        ;;
    read-only)
        local whole=$((RANDOM % 2))
        if ((whole)); then
            mount -o remount,ro "$folder"
        else
            mount --bind "$folder/out" "$folder/out"
            mount -o remount,bind,ro "$folder/out"
        fi
        launch "$prog_epoch" "$log" "${args[@]}"
        finish_within "$HARD_LIMIT" "$pid" || true
        if ((whole)); then mount -o remount,rw "$folder"; else umount "$folder/out"; fi
        ;;
    two-at-once)
        launch "$prog_epoch" "$log.2" --run-now
        local other=$pid
        launch "$prog_epoch" "$log" "${args[@]}"
        finish_within "$HARD_LIMIT" "$other" || true
        rc2=$rc
        finish_within "$HARD_LIMIT" "$pid" || true
        ;;
    handover)
        start_headless
        launch "$prog_epoch" "$log" "${args[@]}"
        finish_within "$HARD_LIMIT" "$pid" || true
        end_headless
        ;;
    *) run_edge_fault ;;
    esac
    elapsed=$((($(now_ms) - start + 999) / 1000))
    line=$(outcome_line "$log")
}

# The signals of the faults are for the program, not for the shell that
# starts it: SIGKILL once it is the program, SIGTERM once the program
# catches it (its main has begun; before that the system's loader and the
# libraries' start-up run, and SIGTERM ends the process as it ends any).
wait_exec() {
    wait_until 10 is_the_program "$pid" || true
}
is_the_program() { # PID
    [ "$(readlink "/proc/$1/exe" 2>/dev/null)" = "$PROGRAM" ] || has_ended "$1"
}
wait_catching() {
    wait_until 10 catches_sigterm "$pid" || true
}
catches_sigterm() { # PID
    local key mask
    is_the_program "$1" || return 1
    while read -r key mask; do
        if [ "$key" = SigCgt: ]; then
            (((16#$mask >> 14) & 1)) && return 0
            break
        fi
    done 2>/dev/null <"/proc/$1/status" || return 0
    has_ended "$1"
}

big_day_under_way() {
    [ -n "$(find "$folder/out" -name ".M-$(printf '%(%Y%m%d)T' $((BIG_DAY * 86400))).csv.*.tmp" -size +64k)" ] ||
        has_ended "$pid"
}

# SIGTERM: the program must end within STOP_LIMIT seconds.
stop_program() {
    local sent
    kill -TERM "$pid" 2>/dev/null || true
    sent=$(now_ms)
    if ! finish_within "$STOP_LIMIT" "$pid"; then
        fail "did not end within $STOP_LIMIT s of SIGTERM"
        rc=999
        return
    fi
    stop_ms=$(($(now_ms) - sent))
}

socket_path() {
    echo "$runtime/tivano-marcacoes-$(stat -c '%d-%i' "$folder").sock"
}

# A --headless in the folder, to which the run is handed.
start_headless() {
    rm -f "$(socket_path)"
    launch "$prog_epoch" "$base/headless-$i.log" --headless
    headless=$pid
    wait_until 20 test -S "$(socket_path)" || fail "the --headless did not listen within 20 s"
}

end_headless() {
    local caller_rc=$rc hl_line
    kill -TERM "$headless" 2>/dev/null || true
    finish_within "$STOP_LIMIT" "$headless" || fail "the --headless did not end within $STOP_LIMIT s of SIGTERM"
    ((rc == 0)) || fail "the --headless ended with status $rc after SIGTERM"
    hl_line=$(outcome_line "$base/headless-$i.log")
    ! grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$base/headless-$i.log" ||
        fail "the --headless: a sanitizer report (headless-$i.log)"
    [ "$hl_line" = "$(outcome_line "$log")" ] ||
        fail "the caller printed '$(outcome_line "$log")', the --headless wrote '$hl_line'"
    rc=$caller_rc
}

# What the fault allows of the run's status; the ending's own checks come
# first.
check_expected_status() {
    local allowed
    case $fault in
    none | frozen | handover) allowed="0" ;;
    db-killed) if [ "$engine" = sqlite ]; then allowed="0"; else allowed="0 1"; fi ;;
    db-stopped | read-only) if ((has_work)); then allowed="1"; else allowed="0"; fi ;;
    frozen-long)
        if [ "$asked_day" = "$BIG_DAY" ]; then allowed="0 1" # the day may be read before the freeze
        elif ((has_work)); then allowed="1"; else allowed="0"; fi
        ;;
    frozen-stop | stop) allowed="0 3" ;;
    program-killed) allowed="0 137" ;;
    disk-full) allowed="0 1" ;;
    two-at-once) allowed="0 2" ;;
    *) allowed=$(edge_allowed) ;;
    esac
    [[ " $allowed " == *" $rc "* ]] || fail "$fault: status $rc, expected one of: $allowed"
    if [ "$fault" = frozen-long ] && ((rc == 1)) && [[ $line != *"no answer from the database"* && $line != *"imeout"* ]]; then
        fail "frozen-long: the failure does not say that the database did not answer: $line"
    fi
}

# ------------------------------------------------------------ one run

one_run() {
    problems=() rc2="" stop_ms="" headless_line="" edge_target=""
    [ "$i" = 1 ] || advance_time
    plan_through $((true_now / 86400))
    deliver_until "$true_now"
    between_runs
    asked_day=""
    if ((i > 1 && RANDOM % 8 == 0)); then
        local earliest
        earliest=$(earliest_delivered_day)
        asked_day=$((true_now / 86400 - RANDOM % 12))
        ((asked_day >= earliest)) || asked_day=$earliest
    fi
    if ((i == forced_long_run)); then fault=frozen-long; else pick_fault; fi
    ((i > 1)) || fault=none
    [ "$fault" != two-at-once ] || asked_day="" # both catch up
    # A frozen server's whole limit: half the time in the middle of the
    # rows of the big day, always so the first time.
    if [ "$fault" = frozen-long ] && [ "$engine" = pg ] && { ((i == forced_long_run)) || ((RANDOM % 2)); }; then
        asked_day=$BIG_DAY
    fi
    count "$fault"
    plan_run

    run_with_fault
    check_ending "run" "$log" "$prog_epoch"
    [ -z "$rc2" ] || { local rc_saved=$rc; rc=$rc2; check_ending "the other run" "$log.2" "$prog_epoch"; rc=$rc_saved; }
    check_expected_status
    check_temporaries
    if [ "$fault" = handover ] || [ "$fault" = idle-callers ]; then
        # The days written again are told of by the program that ran it.
        learn_from_run "$line"
        note_recorded "$line" "$base/headless-$i.log"
    elif [ "$fault" = handover-stop ]; then
        # The caller was stopped: what the run came to is the --headless's.
        learn_from_run "$headless_line"
        note_recorded "$headless_line" "$base/headless-$i.log"
    elif [ -z "$rc2" ]; then
        learn_from_run "$line"
        note_recorded "$line" "$log"
        ((rc != 137)) || note_recorded_by_killed_run "$prog_epoch"
    else
        learn_from_run "$line" "$(outcome_line "$log.2")"
        note_recorded_of_two "$(outcome_line "$log.2")"
    fi
    true_now=$((true_now + elapsed + 1))
    check_status "--status" $((true_now + skew * 86400))
    report_run
    run_no=$((run_no + 1))
}

# Of two runs at once, whichever recorded last is the outcome a monitor is
# told of; the journal lines do not say which that was: the record does.
note_recorded_of_two() { # OTHER_LINE
    local other=$1 text
    text=$(sed -n 's/^text=//p' "$folder/.TivanoMarcacoes.estado" 2>/dev/null)
    if recorded "$other" && { ! recorded "$line" || [[ $other == *"$text"* && $line != *"$text"* ]]; }; then
        note_recorded "$other" "$log.2"
    else
        note_recorded "$line" "$log"
    fi
}

# No temporary file once the run has ended, unless a killed run's were
# left for the next start to sweep (which a read-only folder keeps).
check_temporaries() {
    if ((rc == 137)); then
        pending_sweep=1
        return
    fi
    [ "$fault" = read-only ] || edge_keeps_leftovers || case $rc in 0 | 1 | 3) pending_sweep=0 ;; esac
    ((pending_sweep)) && return
    local left
    left=$(leftover_temporaries)
    [ -z "$left" ] || fail "temporary files left: $(tr '\n' ' ' <<<"$left")"
}

report_run() {
    local what="$engine run $i (${asked_day:+--day $(iso "$asked_day"), }$fault; $(printf '%(%F %H:%M)T' "$prog_epoch")"
    ((skew == 0)) || what+=", clock ${skew} d off"
    what+=", ${locale%%.*}, REVER $rever"
    ((${#changes[@]} == 0)) || what+="; $(IFS=,; echo "${changes[*]}")"
    what+=")"
    local said="status $rc${rc2:+/$rc2}${stop_ms:+, ended ${stop_ms} ms after SIGTERM}, ${elapsed} s: ${line:20:60}"
    if ((${#problems[@]} == 0)); then
        echo "ok - $what: $said"
    else
        echo "not ok - $what: $said"
        local p
        for p in "${problems[@]}"; do echo "#   $p"; done
        echo "#   log: $log"
    fi
}

checkpoint() { # NAME
    local found=$base/found.txt p
    problems=()
    check_day_files "$folder" "$data_day" >"$found"
    if [ -s "$found" ]; then
        while IFS= read -r p; do fail "$p"; done <"$found"
        echo "not ok - $engine $1: the day files"
        for p in "${problems[@]}"; do echo "#   $p"; done
        cp -a "$folder" "$base/folder-after-run-$i"
        echo "#   the folder as it was: $base/folder-after-run-$i"
    else
        echo "ok - $engine $1: every day file holds its day as last read ($punches_checked punch lines judged so far)"
    fi
}

# ------------------------------------------------------------ one engine

soak_engine() { # ENGINE
    engine=$1 base=$work/$1
    folder=$base/w runtime=$base/run
    mkdir -p "$folder" "$runtime"
    chmod 700 "$runtime"
    if ((MOUNTS)); then mount -t tmpfs -o size=16m,mode=0700 tmpfs "$folder"; fi
    chmod 700 "$folder" # as the guide makes it: a folder open to others is warned of
    mkdir "$folder/out"
    engine_start
    model_init
    printf '%s\r\n' "$connection" >"$folder/Tivano.UDL"
    chmod 600 "$folder/Tivano.UDL"
    local values=(7 7 7 3 10 0)
    rever=${values[RANDOM % 6]}
    write_settings
    locale=pt_PT.UTF-8 skew=0 data_day="" last_whole_day=0
    recorded_level="" recorded_line="no run yet" recorded_punches="" pending_sweep=0
    punches_checked=0 status_answers=0 run_no=1
    fault_count=() outcome_count=()
    true_now=$((FIRST_DAY * 86400 + (7 * 60 + 40) * 60))
    planned_through=$BIG_DAY
    plan_big_day "$BIG_DAY" "$BIG_DAY_PUNCHES"
    plan_through "$FIRST_DAY"
    forced_long_run=$((RUNS / 2 + 1))
    local began=$SECONDS
    echo "# $engine: $RUNS runs from $(iso "$FIRST_DAY"), REVER $rever"

    for ((i = 1; i <= RUNS; i++)); do
        one_run
        ((i % CHECKPOINT_EVERY)) || checkpoint "checkpoint after run $i"
    done

    # The faults gone and the clock right, one more run brings every day in.
    engine_thaw
    engine_restart
    skew=0
    if [ -n "$data_day" ] && ((data_day > true_now / 86400 - 1)); then operator_mends_data "$last_whole_day"; fi
    i=$((RUNS + 1)) fault=none asked_day="" changes=()
    problems=() rc2="" stop_ms=""
    true_now=$(((true_now / 86400 + 1) * 86400 + (7 * 60 + 35) * 60))
    plan_through $((true_now / 86400))
    deliver_until "$true_now"
    plan_run
    run_with_fault
    check_ending "the last run" "$log" "$prog_epoch"
    check_expected_status
    check_temporaries
    learn_from_run "$line"
    note_recorded "$line" "$log"
    check_status "--status" $((true_now + elapsed + 1))
    report_run
    checkpoint "at the end"

    local kinds="" k
    for k in $(printf '%s\n' "${!fault_count[@]}" | sort); do kinds+=" $k=${fault_count[$k]}"; done
    echo "# $engine: $((RUNS + 1)) runs in $((SECONDS - began)) s; faults and changes:$kinds"
    kinds=""
    for k in $(printf '%s\n' "${!outcome_count[@]}" | sort -n); do kinds+=" $k:${outcome_count[$k]}"; done
    echo "# $engine: exit statuses$kinds; $status_answers --status answers checked;" \
        "$punches_checked punch lines judged; $(late_total) late punches, $(late_unread) of them not yet read again;" \
        "simulated days $(iso "$FIRST_DAY") to $(iso $((true_now / 86400)))"
    engine_end
}
