# shellcheck shell=bash
# Waiting for an answer, the one way the scripts and the tests wait: sourced
# by scripts/xsession.sh, tests/e2e/xhelpers.sh and bench/idle.sh.

# wait_for SECONDS COMMAND...: runs COMMAND (its output dropped) every 0.1 s
# until it succeeds, for SECONDS of wall time: a command that takes long
# counts against them. It is always run at least once. Fails when the time
# is up.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    while :; do
        "$@" >/dev/null 2>&1 && return 0
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}
