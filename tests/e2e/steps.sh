# The steps of an end-to-end script and their report. The script sets `work`
# (its scratch folder) and `pids` (the programs it started) before its
# steps run, and ends with `report_steps`. With XSHOT set (xhelpers.sh's
# screenshot tool) a failed step leaves a screenshot in the scratch folder.
#   step NAME FUNCTION   runs FUNCTION: "ok - NAME", or "not ok - NAME: why"
#   fail REASON          inside a step: `COMMAND || fail "reason" || return`

failures=0 why="" step_number=0

fail() {
    why=$*
    return 1
}

step() { # NAME FUNCTION
    step_number=$((step_number + 1))
    why=""
    if "$2"; then
        echo "ok - $1"
        return
    fi
    failures=$((failures + 1))
    local shot=""
    if [ -n "${XSHOT:-}" ]; then
        shot="$work/failed-step-$step_number.png"
        screenshot "$shot" || shot="(no screenshot)"
        shot=" [screen: $shot]"
    fi
    echo "not ok - $1: ${why:-failed}$shot"
}

# The programs started are asked to end, and killed after 3 s.
stop_programs() {
    local pid
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || continue
        wait_for 3 has_exited "$pid" || kill -KILL "$pid" 2>/dev/null || true
    done
}

# The scratch folder goes, unless a step failed.
leave_work() {
    if ((failures == 0)); then
        rm -rf "$work"
    else
        echo "# working folder kept: $work"
    fi
}

# A signal ends the script through its EXIT trap, so what it started goes too.
end_on_signals() {
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# Status 1 when a step failed, with HINT after the count.
report_steps() { # [HINT]
    if ((failures > 0)); then
        echo "$failures step(s) failed${1:+; $1}"
        exit 1
    fi
}
