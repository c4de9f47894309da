# The runs of the soak on one engine: the simulated days, the faults, the
# program under faketime, and the checks after each run.
#
# Time: `true_now` is the simulated real time (the terminals' clock, which
# dates the punches); the program's clock is `skew` days off it while a
# clock step lasts. All in UTC (TZ=UTC), days as day numbers.

INICIO_MINUTE=$((7 * 60 + 30)) # INICIO=07:30 in every settings file
GRACE_MINUTES=15               # --status: the daily run's time to finish
HARD_LIMIT=60                  # seconds a run may take, frozen server and all
STOP_LIMIT=5                   # seconds from SIGTERM to the end

declare -A fault_count
declare -A outcome_count

# ------------------------------------------------------------ small tools

now_ms() {
    local t=${EPOCHREALTIME/./}
    echo $((t / 1000))
}

# wait_until SECONDS COMMAND...: COMMAND polled every 50 ms until it succeeds.
wait_until() {
    local limit=$(($(now_ms) + $1 * 1000))
    shift
    until "$@"; do
        (($(now_ms) < limit)) || return 1
        sleep 0.05
    done
}

# A child that has ended is a zombie until it is waited for.
has_ended() { # PID
    local pid state rest
    read -r pid rest 2>/dev/null <"/proc/$1/stat" || return 0
    rest=${rest#*) }
    state=${rest%% *}
    [ "$state" = Z ]
}

iso() { printf '%(%F)T' $(($1 * 86400)); }

# A short random pause before a fault lands, in seconds with decimals.
random_pause() { # MAX_MS
    printf '%d.%03d' $((RANDOM % $1 / 1000)) $((RANDOM % $1 % 1000))
}

fail() { # WHY
    failures=$((failures + 1))
    problems+=("$*")
}

# ------------------------------------------------------------ the program

# Starts the program in the working folder under the program's clock at
# EPOCH; `pid` is its process, its standard error goes to LOG.
launch() { # EPOCH LOG ARGUMENT...
    local epoch=$1 log=$2
    shift 2
    (cd "$folder" && exec env -u LC_ALL -u LANG -u LANGUAGE LC_TIME="$locale" \
        LD_PRELOAD="$PRELOAD" FAKETIME="@$(printf '%(%F %T)T' "$epoch")" \
        FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1 XDG_RUNTIME_DIR="$runtime" \
        "$PROGRAM" "$@") >/dev/null 2>"$log" &
    pid=$!
}

# Waits for PID up to SECONDS; `rc` is its exit status (137: killed by the
# soak, 999: it did not end in time and was killed).
finish_within() { # SECONDS PID
    rc=0
    if ! wait_until "$1" has_ended "$2"; then
        kill -KILL "$2" 2>/dev/null || true
        wait "$2" 2>/dev/null || true
        rc=999
        return 1
    fi
    { wait "$2" || rc=$?; } 2>/dev/null
}

outcome_line() { # LOG: the last journal line, the outcome's
    tail -n 1 "$1" 2>/dev/null || true
}

# The statuses each outcome's line allows.
status_of_line() { # LINE
    case $1 in
    *"Exportação concluida!"* | *"Ultima data maior que o dia de ontem!"*) echo 0 ;;
    *"Exportação interrompida!"* | *"foi avisado para interromper"* | *"este foi interrompido"*) echo 3 ;;
    *" Erro: "* | *"Relatório de excepção: "* | *"terminou sem dar o resultado"*) echo 1 ;;
    *"Já há um TivanoMarcacoes"* | *"está a meio de uma exportação"* | *"Não é possível garantir"*) echo 2 ;;
    *) echo none ;;
    esac
}

# Did the run record its outcome for --status (a started run whose record
# could be written)?
recorded() { # LINE
    case $1 in
    *"registo não gravado"*) return 1 ;;
    esac
    case $(status_of_line "$1") in
    0 | 3) return 0 ;;
    1) [[ $1 != *"terminou sem dar o resultado"* ]] ;;
    *) return 1 ;;
    esac
}

# The checks every ended run gets: in time, a documented status that its
# journal line tells, the journal's lines dated by the program's clock, no
# sanitizer report. (PostgreSQL's client library writes the notices a server
# sends while it connects on standard error itself, "WARNING:  terminating
# connection due to immediate shutdown command" from a server killed then:
# they are not the journal's.)
check_ending() { # NAME LOG EPOCH
    local name=$1 log=$2 epoch=$3 line expected
    if ((rc == 999)); then
        fail "$name did not end within $HARD_LIMIT s"
        return
    fi
    if ((rc == 137)) && [ "$fault" = program-killed ]; then
        return # killed by the soak: no line to tell of it
    fi
    if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$log"; then
        fail "$name: a sanitizer report: $(grep -m1 -E 'Sanitizer|runtime error:' "$log")"
    fi
    line=$(outcome_line "$log")
    expected=$(status_of_line "$line")
    if [ "$expected" = none ] || [ "$expected" != "$rc" ]; then
        fail "$name ended with status $rc, its journal line: ${line:-(none)}"
    fi
    local day today tomorrow
    today=$(printf '%(%F)T' "$epoch")
    tomorrow=$(printf '%(%F)T' $((epoch + 86400)))
    while IFS= read -r day; do
        [ "$day" = "$today" ] || [ "$day" = "$tomorrow" ] ||
            fail "$name: a journal line dated $day, the program's clock said $today"
    done < <(sed -nE '/^TivanoMarcacoes: /d; /^(WARNING|NOTICE):  /d; s/^(..........).*/\1/p' "$log" | sort -u)
    outcome_count[$rc]=$((${outcome_count[$rc]:-0} + 1))
}

leftover_temporaries() {
    find "$folder" -name '.*.tmp' 2>/dev/null
}

# ------------------------------------------------------------ the settings

# DATA as the program left it: `ini_data` the day it means (from
# DATAREGISTO, or read in the current format when an operator wrote it).
read_data_setting() {
    local data record iso_day format
    data=$(sed -n 's/^DATA=\(.*\)\r$/\1/p' "$folder/TivanoMarcacoes.ini" | tail -n 1)
    record=$(sed -n 's/^DATAREGISTO=\(.*\)\r$/\1/p' "$folder/TivanoMarcacoes.ini" | tail -n 1)
    ini_data=""
    [ -n "$data" ] || return 0
    if [ -n "$record" ]; then
        iso_day=${record%% *}
        format=${record##* }
        ini_data=$(($(date -u -d "$iso_day" +%s) / 86400))
        [ "$data" = "$(date_text "$ini_data" "$format")" ] ||
            fail "DATA=$data does not read as $iso_day in the format $format that DATAREGISTO names"
    else
        ini_data=$(($(date -u -d "$(date_text_to_iso "$data")" +%s) / 86400))
    fi
}

# Whether DATA is there without DATAREGISTO: written by the operator.
data_is_operators() {
    grep -q '^DATA=' "$folder/TivanoMarcacoes.ini" 2>/dev/null &&
        ! grep -q '^DATAREGISTO=' "$folder/TivanoMarcacoes.ini"
}

date_text() { # DAY FORMAT
    case $2 in
    dd/mm/yyyy) printf '%(%d/%m/%Y)T' $(($1 * 86400)) ;;
    *) printf '%(%m/%d/%Y)T' $(($1 * 86400)) ;;
    esac
}

current_format() {
    case $locale in
    pt_PT*) echo dd/mm/yyyy ;;
    *) echo mm/dd/yyyy ;;
    esac
}

date_text_to_iso() { # TEXT in the current format
    local a b y
    IFS=/ read -r a b y <<<"$1"
    case $(current_format) in
    dd/mm/yyyy) echo "$y-$b-$a" ;;
    *) echo "$y-$a-$b" ;;
    esac
}

# The operator, told that DATA is later than yesterday, writes the last day
# exported in full in the current format and removes DATAREGISTO.
operator_mends_data() { # DAY
    local ini=$folder/TivanoMarcacoes.ini
    sed -i -e '/^DATAREGISTO=/d' -e "s|^DATA=.*\r\$|DATA=$(date_text "$1" "$(current_format)")\r|" "$ini"
    data_day=$1
}

# ------------------------------------------------------------ --status

severity() {
    case $1 in
    OK) echo 0 ;; WARNING) echo 1 ;; UNKNOWN) echo 2 ;; CRITICAL) echo 3 ;;
    esac
}
worse() { # LEVEL LEVEL
    if (($(severity "$1") >= $(severity "$2"))); then echo "$1"; else echo "$2"; fi
}

# What the last recorded outcome alone calls for (docs/operator.md,
# Monitoring): a failure is CRITICAL, an interruption or a warning (a DATA
# after yesterday, a record of the days that could not be written) or a day
# that REVER wrote again is a WARNING.
level_of_outcome() { # LINE REWRITTEN(0|1)
    case $1 in
    *" Erro: "* | *"Relatório de excepção: "*) echo CRITICAL ;;
    *"Exportação interrompida!"*) echo WARNING ;;
    *" Aviso: "*) echo WARNING ;;
    *) if (($2)); then echo WARNING; else echo OK; fi ;;
    esac
}

# --status under the program's clock at EPOCH, in the monitor's own locale:
# its exit status and first word, and what the last outcome, DATA and the
# time call for.
check_status() { # NAME EPOCH
    local name=$1 epoch=$2 log=$base/status.log out code word expected today due run_rc=$rc
    (cd "$folder" && env -u LC_ALL LC_TIME="$(monitor_locale)" LD_PRELOAD="$PRELOAD" \
        FAKETIME="@$(printf '%(%F %T)T' "$epoch")" FAKETIME_DONT_FAKE_MONOTONIC=1 \
        "$PROGRAM" --status) >"$log" 2>&1 &
    local status_pid=$!
    finish_within 10 "$status_pid" || { fail "$name: --status did not answer within 10 s"; rc=$run_rc; return; }
    code=$rc
    rc=$run_rc
    out=$(head -n 1 "$log")
    word=$(awk '{ print $2 }' <<<"$out")
    case "$code:$word" in
    0:OK | 1:WARNING | 2:CRITICAL | 3:UNKNOWN) ;;
    *) fail "$name: --status exited $code with: $out"; return ;;
    esac
    today=$((epoch / 86400))
    expected=${recorded_level:-UNKNOWN}
    if [ -n "$data_day" ]; then
        due=$((($epoch - (INICIO_MINUTE + GRACE_MINUTES) * 60) / 86400 - 1))
        ((data_day >= due)) || expected=$(worse "$expected" CRITICAL)
        ((data_day <= today - 1)) || expected=$(worse "$expected" WARNING)
    fi
    [ "$word" = "$expected" ] ||
        fail "$name: --status said $word, the last outcome ($recorded_line) and DATA $( [ -n "$data_day" ] && iso "$data_day") call for $expected: $out"
    if [ -n "$recorded_punches" ] && [[ $out != *" punches=$recorded_punches "* ]]; then
        fail "$name: --status gives other punches than the last outcome's $recorded_punches: $out"
    fi
    if [ -n "$data_day" ]; then
        local behind=$((today - 1 - data_day))
        ((behind >= 0)) || behind=0
        [[ $out == *"days_behind=$behind "* ]] || fail "$name: --status: days_behind is not $behind: $out"
    fi
    status_answers=$((status_answers + 1))
}

monitor_locale() {
    if ((RANDOM % 2)); then echo pt_PT.UTF-8; else echo en_US.UTF-8; fi
}

# The outcome a monitor will be told of, once a run recorded it.
note_recorded() { # LINE LOG
    recorded "$1" || return 0
    local rewritten=0
    grep -q ' escrito de novo: ' "$2" && rewritten=1
    recorded_line=${1:20}
    recorded_level=$(level_of_outcome "$1" "$rewritten")
    recorded_punches=$(sed -n 's/.*[ (]\([0-9][0-9]*\) marcaç\(ões\|ão\) escrita.*/\1/p' <<<"$1")
    [ -n "$recorded_punches" ] || recorded_punches=0
}

# A run killed by the soak may have recorded its outcome before it died: the
# record then tells of it (its epoch is the run's own).
note_recorded_by_killed_run() { # RUN_EPOCH
    local record=$folder/.TivanoMarcacoes.estado epoch result
    epoch=$(sed -n 's/^epoch=//p' "$record" 2>/dev/null)
    [ -n "$epoch" ] && ((epoch >= $1)) || return 0
    result=$(sed -n 's/^result=//p' "$record")
    case $result in
    failed | exception) recorded_level=CRITICAL ;;
    interrupted) recorded_level=WARNING ;;
    *) if grep -q '^warning=' "$record"; then recorded_level=WARNING; else recorded_level=OK; fi ;;
    esac
    recorded_line="$(sed -n 's/^text=//p' "$record") (recorded by the killed run)"
    recorded_punches=$(sed -n 's/^punches=//p' "$record")
}
