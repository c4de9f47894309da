#!/usr/bin/env bash
# guide_commands.sh GUIDE LEDGER SOURCE: every command the operator's guide
# gives an administrator (a line of a code block that starts with a
# command) has its line in LEDGER, which says where it is run, and every
# line of LEDGER is still a command of the guide, so that a command added
# to the guide is either checked or said to be run by hand only.
# LEDGER: COMMAND<TAB>WHERE, COMMAND as in the guide without its trailing
# comment; WHERE is "container FILE" (run from the guide's own text in the
# booted container by FILE), "ctest NAME FILE" (a test of the suite, in
# FILE), or "by hand: why it cannot be run here". FILE is relative to
# SOURCE and must be there: a container's check reads the guide, a test
# has the command's second word (its option).
set -euo pipefail
guide=${1:?guide} ledger=${2:?ledger} source=${3:?source tree}
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The commands: code lines (four blanks) that start with a command word,
# their trailing comment and blanks taken off.
commands=$(grep -E '^    (\$ )?(sudo|systemctl|journalctl|mkdir|cd|cp|echo|rm|tsql|isql|locale|chmod|install|apt-get|dpkg-buildpackage|zabbix_agentd|tivano-marcacoes|TivanoMarcacoes|visudo|\{ printf) ' "$guide" |
    sed -E 's/^    //; s/[[:space:]]+#.*$//; s/[[:space:]]+$//' | sort -u)
listed=$(grep -v '^#' "$ledger" | cut -f1 | sort -u)

while IFS= read -r command; do
    fail "the guide's command is in no line of $(basename "$ledger"): $command"
done < <(comm -23 <(echo "$commands") <(echo "$listed"))
while IFS= read -r command; do
    fail "$(basename "$ledger") lists what the guide no longer says: $command"
done < <(comm -13 <(echo "$commands") <(echo "$listed"))

while IFS=$'\t' read -r command where; do
    [ -n "$where" ] || { fail "no place given for: $command"; continue; }
    case $where in
    "container "* | "ctest "*)
        file=$source/${where##* }
        [ -f "$file" ] || { fail "$where: no such file, for: $command"; continue; }
        if [[ $where == container* ]]; then
            grep -q 'guide' "$file" || fail "$where does not take the guide's text, for: $command"
        else
            word=$(awk '{ print $2 }' <<<"$command")
            grep -qF -- "$word" "$file" || fail "$where has no $word, for: $command"
        fi
        ;;
    "by hand: "?*) ;;
    *) fail "neither a check nor a reason: $where" ;;
    esac
done < <(grep -v '^#' "$ledger")
[ $failures = 0 ] || exit 1
echo "the guide's $(echo "$commands" | wc -l) commands each have their place"
