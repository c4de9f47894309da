#!/usr/bin/env bash
# unit_exposure.sh THRESHOLD UNIT...: the system units as the build
# configures them, judged by systemd-analyze security offline: each must
# score THRESHOLD or less (tenths: 20 is an exposure of 2.0) and still
# allow what the program needs, so that hardening cannot creep back nor
# take a feature away unseen:
# - Internet and local sockets (the database over the network, the
#   hand-over's socket) where the unit runs an export; the host's network;
# - the system calls the program makes: its files (fsync, flock, rename,
#   fchown for a replaced day file's group), core dumps forbidden (prctl,
#   prlimit64), its sockets and threads.
# Prints "ok"/"not ok" lines; ends with 1 when one is not ok.
set -uo pipefail
threshold=$1
shift
failures=0
ok() { echo "ok - $1"; }
notok() {
    echo "not ok - $1"
    failures=$((failures + 1))
}

# The system calls of a group, its nested groups' included, from one
# listing of every group.
groups=$(mktemp)
trap 'rm -f "$groups"' EXIT
systemd-analyze syscall-filter --no-pager 2>/dev/null >"$groups"
group_calls() {
    local entry
    awk -v group="$1" '/^@/ { inside = ($0 == group); next }
        inside && /^    [@a-z_0-9-]+$/ { print $1 }' "$groups" |
        while IFS= read -r entry; do
            if [[ $entry == @* ]]; then group_calls "$entry"; else echo "$entry"; fi
        done
}

# The allowed system calls of UNIT's SystemCallFilter= lines, in their
# order: the first line an allow list, "~" lines take away, later lines add.
allowed_calls() {
    local allowed=() line word negate names
    while IFS= read -r line; do
        negate=
        [[ $line == "~"* ]] && { negate=1; line=${line#\~}; }
        names=()
        for word in $line; do
            if [[ $word == @* ]]; then
                mapfile -t -O "${#names[@]}" names < <(group_calls "$word")
            else
                names+=("$word")
            fi
        done
        if [ -n "$negate" ]; then
            mapfile -t allowed < <(printf '%s\n' "${allowed[@]}" | grep -vxF -f <(printf '%s\n' "${names[@]}"))
        else
            allowed+=("${names[@]}")
        fi
    done < <(sed -n 's/^SystemCallFilter=//p' "$1")
    printf '%s\n' "${allowed[@]}" | sort -u
}

# A group of systemd-analyze's table marked "✗" is one the unit allows.
allows() { grep -qF "✗ $2 " <<<"$1"; }

# The analyzer compares with the threshold: a unit above it must fail.
probe=$(mktemp --suffix=.service)
trap 'rm -f "$groups" "$probe"' EXIT
printf '[Service]\nExecStart=/bin/true\n' >"$probe"
if systemd-analyze security --offline=true --threshold=20 "$probe" >/dev/null 2>&1; then
    notok "systemd-analyze passes a unit without any sandbox at 2.0"
fi

program_calls=(read write openat close fstat fsync fdatasync flock fcntl rename renameat2
    unlink fchown fchmod prctl prlimit64 socket connect bind listen accept4 getsockopt
    clone3 futex mmap mprotect poll ppoll epoll_wait kill getdents64)

for unit in "$@"; do
    name=$(basename "$unit")
    table=$(systemd-analyze security --no-pager --offline=true "$unit" 2>&1)
    score=$(sed -n 's/^→ Overall exposure level for .*: \([0-9.]*\) .*/\1/p' <<<"$table")
    if systemd-analyze security --offline=true --threshold="$threshold" "$unit" >/dev/null 2>&1; then
        ok "$name: exposure $score"
    else
        notok "$name: exposure ${score:-unknown} is above the threshold ($threshold tenths): $(grep '✗' <<<"$table")"
    fi
    status_only=$(grep -- '^ExecStart=.* --status$' "$unit")
    if [ -n "$status_only" ]; then
        allows "$table" "RestrictAddressFamilies=~AF_UNIX" && ok "$name: local sockets" ||
            notok "$name: no local sockets"
    else
        for group in "RestrictAddressFamilies=~AF_(INET|INET6)" "RestrictAddressFamilies=~AF_UNIX" \
            "PrivateNetwork=" "IPAddressDeny="; do
            allows "$table" "$group" && ok "$name: keeps $group open" ||
                notok "$name: $group shuts what the export needs"
        done
    fi
    if grep -q '^SystemCallFilter=' "$unit"; then
        missing=$(comm -23 <(printf '%s\n' "${program_calls[@]}" | sort -u) <(allowed_calls "$unit") |
            tr '\n' ' ')
        grep -qx 'SystemCallErrorNumber=EPERM' "$unit" || notok "$name: a filtered call kills the program"
        # --status writes nothing: it may do without fchown.
        [ -z "$status_only" ] || missing=${missing/fchown /}
        [ -z "$missing" ] && ok "$name: allows the program's system calls" ||
            notok "$name: filters the program's system calls $missing"
    fi
done
[ $failures = 0 ]
