#!/usr/bin/env bash
# guide_udl.sh GUIDE: the guide's shell lines that write a data link file in
# Windows' form, run as they are: the file must be UTF-16LE with its byte
# order mark, CRLF line ends, the [oledb] line, the comment line and the
# init string the guide shows above them.
set -euo pipefail
guide=${1:?guide}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The lines from "{ printf '\xff\xfe'" to the one that writes Tivano.UDL.
awk '/^    \{ printf / { inside = 1 } inside { sub(/^    /, ""); print } inside && />Tivano.UDL$/ { exit }' \
    "$guide" >"$work/write.sh"
[ -s "$work/write.sh" ] || { echo "FAIL: the guide has no lines that write Tivano.UDL" >&2; exit 1; }
(cd "$work" && bash "$work/write.sh")
init=$(sed -n '/^    \[oledb\]$/,/^$/p' "$guide" | sed -n 's/^    \(Provider=.*\)$/\1/p' | head -1)
expected=$({ printf '\xff\xfe'
    printf '[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n%s\r\n' "$init" |
        iconv -f UTF-8 -t UTF-16LE; } | od -An -tx1)
actual=$(od -An -tx1 "$work/Tivano.UDL")
if [ -z "$init" ] || [ "$actual" != "$expected" ]; then
    echo "FAIL: the guide's lines wrote:" >&2
    od -c "$work/Tivano.UDL" | head -20 >&2
    exit 1
fi
echo "the guide's lines write the data link file it shows ($(wc -c <"$work/Tivano.UDL") bytes)"
