# The packages that an apt-get install --no-install-recommends of the roots
# brings onto a Debian root that has only the essential packages and apt:
# the roots, those, and everything they depend on, closed over Depends and
# Pre-Depends. Input: one installed package a line,
#   Package TAB Essential TAB Pre-Depends, Depends TAB Provides
# with -v roots="p1 p2 ..."; prints the names, one a line. Of the
# alternatives of a dependency, the first that is installed counts, as apt
# takes the first it can.
BEGIN { FS = "\t" }
{
    installed[$1] = 1
    depends[$1] = $3
    if ($2 == "yes") essential[$1] = 1
    n = split($4, provided, ",")
    for (i = 1; i <= n; i++) {
        name = bare(provided[i])
        if (name != "" && !(name in provider)) provider[name] = $1
    }
}
function bare(s) {
    sub(/\(.*/, "", s)
    sub(/:.*/, "", s)
    gsub(/[ \t]/, "", s)
    return s
}
function resolve(name) {
    if (name in installed) return name
    if (name in provider) return provider[name]
    return ""
}
function add(p) {
    if (p == "" || (p in wanted)) return
    wanted[p] = 1
    queue[++last] = p
}
END {
    n = split(roots, r, " ")
    for (i = 1; i <= n; i++) {
        if (resolve(r[i]) == "") { print "not installed: " r[i] > "/dev/stderr"; failed = 1 }
        add(resolve(r[i]))
    }
    for (p in essential) add(p)
    add("apt")
    for (head = 1; head <= last; head++) {
        c = split(depends[queue[head]], clauses, ",")
        for (i = 1; i <= c; i++) {
            a = split(clauses[i], alternatives, "|")
            for (j = 1; j <= a; j++) {
                p = resolve(bare(alternatives[j]))
                if (p != "") { add(p); break }
            }
        }
    }
    for (p in wanted) print p
    exit failed
}
