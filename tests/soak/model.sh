# What the soak knows of the punches: a ledger of its own (a SQLite file
# beside the punch database) of every punch the terminals made, when each
# reached the database and under which name, and the last run that read
# each day whole. The day files are judged against it.
#
# Runs are numbered; a change to the database made before run r is seen by
# r and every later run (the database changes only between runs). A day
# last read by run r must have a file that holds the day as the database
# had it at some run t >= r: every punch it held then, none it did not hold
# at t, each once, under its name at t. So a late punch is excused until
# the next run that reads its day again, and never after.
#
# The day is a day number (days since 1970-01-01, UTC); `at` an epoch.

ledger_sql() { sqlite3 -bail "$ledger" "$@"; }

model_init() {
    ledger=$base/ledger.db
    next_id=1
    planned_through=""
    ledger_sql <<'SQL'
CREATE TABLE plan (id INTEGER PRIMARY KEY, day INTEGER, at INTEGER, sentido INTEGER,
                   delivered INTEGER DEFAULT 0, late INTEGER DEFAULT 0);
-- Each punch's arrival in the database, and each correction of its name.
CREATE TABLE ev (run INTEGER, id INTEGER, day INTEGER, name TEXT);
CREATE INDEX ev_day ON ev (day, run);
CREATE INDEX ev_id ON ev (id, run);
CREATE TABLE lastread (day INTEGER PRIMARY KEY, run INTEGER);
CREATE TABLE f (day INTEGER, id INTEGER, name TEXT);
CREATE INDEX f_day ON f (day);
SQL
}

# The punches the terminals will make on each day up to DAY: 3 to 12 a day,
# between 07:00 and 19:00.
plan_through() { # DAY
    local day=$1 sql="" n i at
    [ -n "$planned_through" ] || planned_through=$((day - 1))
    while ((planned_through < day)); do
        planned_through=$((planned_through + 1))
        n=$((3 + RANDOM % 10))
        for ((i = 0; i < n; i++)); do
            at=$((planned_through * 86400 + 7 * 3600 + (RANDOM * 2) % (12 * 3600)))
            sql+="INSERT INTO plan (id, day, at, sentido) VALUES ($next_id, $planned_through, $at, $((1 + RANDOM % 2)));"
            next_id=$((next_id + 1))
        done
    done
    [ -z "$sql" ] || ledger_sql "$sql"
}

# A day of COUNT punches, for reads that last: the day whose read a frozen
# server stops in the middle.
plan_big_day() { # DAY COUNT
    ledger_sql "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k + 1 < $2)
                INSERT INTO plan (id, day, at, sentido)
                SELECT $next_id + k, $1, $1 * 86400 + 7 * 3600 + (k * 7919) % (12 * 3600), 1 + k % 2 FROM n;"
    next_id=$((next_id + $2))
}

# The INSERT statements for the planned punches that WHERE picks.
insert_statements() { # WHERE
    ledger_sql "SELECT printf('INSERT INTO marcacoes VALUES (%d, ''%s 00:00:00.000'', ''%s.000'', %d, %d, ''%s'', ''%s'', ''%s'');',
        id, date(day * 86400, 'unixepoch'), datetime(at, 'unixepoch'), sentido, id,
        'Empregado ' || id || ' Gonçalves', CASE sentido WHEN 1 THEN 'Entrada' ELSE 'Saída' END,
        CASE strftime('%w', day * 86400, 'unixepoch') WHEN '0' THEN 'Domingo' WHEN '1' THEN 'Segunda'
             WHEN '2' THEN 'Terça' WHEN '3' THEN 'Quarta' WHEN '4' THEN 'Quinta' WHEN '5' THEN 'Sexta'
             ELSE 'Sábado' END)
        FROM plan WHERE $1 ORDER BY id;"
}

mark_delivered() { # WHERE
    ledger_sql "INSERT INTO ev SELECT $run_no, id, day, 'Empregado ' || id || ' Gonçalves' FROM plan
                WHERE $1 ORDER BY id; UPDATE plan SET delivered = 1 WHERE $1;"
}

# Every punch made before AT reaches the database, as the terminals send them.
deliver_until() { # AT
    local where="delivered = 0 AND at < $1"
    insert_statements "$where" | engine_sql
    mark_delivered "$where"
}

# Punches that reach the database after their day was over (a terminal that
# synced late): COUNT of them on DAY.
deliver_late() { # DAY COUNT
    local day=$1 count=$2 sql="" i first=$next_id
    for ((i = 0; i < count; i++)); do
        sql+="INSERT INTO plan (id, day, at, sentido, late) VALUES ($next_id, $day, $((day * 86400 + 7 * 3600 + (RANDOM * 2) % (12 * 3600))), $((1 + RANDOM % 2)), 1);"
        next_id=$((next_id + 1))
    done
    ledger_sql "$sql"
    local where="id >= $first AND id < $next_id"
    insert_statements "$where" | engine_sql
    mark_delivered "$where"
}

# A punch of DAY already in the database corrected (its name); nothing when
# the day has none.
correct_punch() { # DAY
    local id name
    id=$(ledger_sql "SELECT id FROM plan WHERE day = $1 AND delivered = 1 ORDER BY id LIMIT 1 OFFSET
                     (SELECT abs(random()) % max(count(*), 1) FROM plan WHERE day = $1 AND delivered = 1);")
    [ -n "$id" ] || return 0
    name="Empregado $id Gonçalves (corrigido $run_no)"
    echo "UPDATE marcacoes SET empname = '$name' WHERE id = $id;" | engine_sql
    ledger_sql "INSERT INTO ev VALUES ($run_no, $id, $1, '$name');"
}

# Run RUN read the days FIRST..LAST whole.
mark_read() { # FIRST LAST RUN
    (($1 <= $2)) || return 0
    ledger_sql "WITH RECURSIVE d(day) AS (SELECT $1 UNION ALL SELECT day + 1 FROM d WHERE day < $2)
                INSERT OR REPLACE INTO lastread SELECT day, $3 FROM d;"
}

earliest_delivered_day() {
    ledger_sql "SELECT min(day) FROM plan WHERE delivered = 1;"
}

# The day files of FOLDER/out judged against the ledger. Prints what is
# wrong, one line each; counts the punch lines judged in `punches_checked`.
# DATA_DAY: days from the earliest punch up to it must have been read.
check_day_files() { # FOLDER DATA_DAY
    local folder=$1 data_day=${2:-} lines=$base/lines.txt files
    files=$(find "$folder/out" -maxdepth 1 -name 'M-????????.csv' | sort)
    # Windows-1252 and CRLF: the header, then seven fields a line whose
    # first is the day (dd/mm/yyyy or mm/dd/yyyy, as the locale wrote it).
    # One awk for every file; the names become UTF-8 afterwards.
    [ -z "$files" ] || awk '
        FNR == 1 {
            name = FILENAME; sub(/.*\/M-/, "", name)
            y = substr(name, 1, 4); m = substr(name, 5, 2); d = substr(name, 7, 2)
            iso = y "-" m "-" d; pt = d "/" m "/" y; en = m "/" d "/" y
            file = FILENAME; sub(/.*\/out\//, "out/", file)
        }
        !/\r$/ { print "BAD " file ":" FNR ": no CRLF line end"; next }
        { line = $0; sub(/\r$/, "", line); n = split(line, f, ";") }
        FNR == 1 { if (line != "DATAVALOR;DATAHORA;CODMOV;SENTIDO;OPERADOR;NOME;DSEMANA")
                       print "BAD " file ": header is " line
                   next }
        n != 7 || (f[1] != pt && f[1] != en) || index(f[2], f[1]) != 1 || f[5] !~ /^[0-9]+$/ {
            print "BAD " file ":" FNR ": " line; next }
        { print iso "|" f[5] "|" f[6] }' $files | iconv -f CP1252 -t UTF-8 >"$lines"
    [ -n "$files" ] || : >"$lines"
    find "$folder/out" -maxdepth 1 -name 'M-????????.csv' -empty -printf 'BAD out/%f: empty\n' >>"$lines"
    sed -n 's/^BAD //p' "$lines"
    grep -v '^BAD ' "$lines" >"$lines.ok" || true
    punches_checked=$((punches_checked + $(wc -l <"$lines.ok")))
    local earliest
    earliest=$(earliest_delivered_day)
    ledger_sql <<SQL
DELETE FROM f;
CREATE TEMP TABLE lines (iso TEXT, id INTEGER, name TEXT);
.mode list
.separator |
.import $lines.ok lines
INSERT INTO f SELECT CAST(julianday(iso) - 2440587.5 AS INTEGER), id, name FROM lines;
CREATE TEMP TABLE judged AS
  SELECT day FROM lastread UNION SELECT DISTINCT day FROM f;
-- The runs whose view a day's file may show: its last whole read, and each
-- later change of that day.
CREATE TEMP TABLE cand AS
  SELECT j.day AS day, coalesce(r.run, 0) AS t FROM judged j LEFT JOIN lastread r USING (day)
  UNION
  SELECT e.day, e.run FROM ev e JOIN judged j USING (day) LEFT JOIN lastread r USING (day)
  WHERE e.run > coalesce(r.run, 0);
-- The database's day as run t saw it: each punch delivered by then, under
-- its last name by then.
CREATE TEMP TABLE state AS
  SELECT c.t AS t, c.day AS day, e.id AS id, e.name AS name
  FROM cand c JOIN ev e ON e.day = c.day AND e.run <= c.t
  WHERE NOT EXISTS (SELECT 1 FROM ev l WHERE l.id = e.id AND l.run <= c.t AND l.rowid > e.rowid);
CREATE INDEX temp.state_t ON state (day, t);
CREATE TEMP TABLE fits AS
  SELECT DISTINCT c.day FROM cand c
  WHERE EXISTS (SELECT 1 FROM f WHERE f.day = c.day) AND
        NOT EXISTS (SELECT id, name FROM f WHERE f.day = c.day
                    EXCEPT SELECT id, name FROM state s WHERE s.t = c.t AND s.day = c.day) AND
        NOT EXISTS (SELECT id, name FROM state s WHERE s.t = c.t AND s.day = c.day
                    EXCEPT SELECT id, name FROM f WHERE f.day = c.day);
SELECT 'day ' || date(r.day * 86400, 'unixepoch') || ' (read whole by run ' || r.run || '): ' ||
       CASE WHEN NOT EXISTS (SELECT 1 FROM f WHERE f.day = r.day)
            THEN CASE WHEN EXISTS (SELECT 1 FROM state s WHERE s.t = r.run AND s.day = r.day)
                      THEN 'no file, or no punch line in it' ELSE NULL END
            ELSE 'its file is not the day as the database held it then or later; missing ' ||
                 coalesce((SELECT group_concat(id || ' ' || name, ', ') FROM
                           (SELECT id, name FROM state s WHERE s.t = r.run AND s.day = r.day
                            EXCEPT SELECT id, name FROM f WHERE f.day = r.day)), 'none') ||
                 '; not held then ' ||
                 coalesce((SELECT group_concat(id || ' ' || name, ', ') FROM
                           (SELECT id, name FROM f WHERE f.day = r.day
                            EXCEPT SELECT id, name FROM state s WHERE s.t = r.run AND s.day = r.day)), 'none')
       END
  FROM lastread r WHERE r.day NOT IN (SELECT day FROM fits) AND
       (EXISTS (SELECT 1 FROM f WHERE f.day = r.day) OR
        EXISTS (SELECT 1 FROM state s WHERE s.t = r.run AND s.day = r.day));
SELECT 'day ' || date(day * 86400, 'unixepoch') || ' (never read whole): its file is no view of the database'
  FROM (SELECT DISTINCT day FROM f) WHERE day NOT IN (SELECT day FROM fits) AND day NOT IN (SELECT day FROM lastread);
SELECT 'day ' || date(day * 86400, 'unixepoch') || ': punch ' || id || ' twice in its file'
  FROM f GROUP BY day, id HAVING count(*) > 1;
SQL
    if [ -n "$data_day" ] && [ -n "$earliest" ]; then
        ledger_sql "WITH RECURSIVE d(day) AS (SELECT $earliest UNION ALL SELECT day + 1 FROM d WHERE day < $data_day)
                    SELECT 'day ' || date(day * 86400, 'unixepoch') || ': up to DATA, but no run read it whole'
                    FROM d WHERE day NOT IN (SELECT day FROM lastread);"
    fi
}

# Late punches that no read has reached yet (their day's last whole read came
# before they did): excused until the next review.
late_unread() {
    ledger_sql "SELECT count(*) FROM ev e JOIN plan p USING (id) LEFT JOIN lastread r ON r.day = e.day
                WHERE p.late = 1 AND e.run > coalesce(r.run, 0) AND r.run IS NOT NULL;"
}
late_total() {
    ledger_sql "SELECT count(*) FROM plan WHERE late = 1;"
}
