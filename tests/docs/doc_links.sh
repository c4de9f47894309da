#!/usr/bin/env bash
# doc_links.sh FOLDER [DOCUMENT.md]: every relative link and image of the
# Markdown document (standard input without one) leads to a file or folder
# that exists, taken from FOLDER (where the document is, or is installed).
# Addresses (https:, mailto:) and links within the document (#...) are not
# checked.
set -euo pipefail
folder=${1:?folder}
[ $# -lt 2 ] || exec <"$2"
failures=0 links=0
while IFS= read -r target; do
    links=$((links + 1))
    case $target in
    *://* | mailto:* | '#'*) continue ;;
    esac
    path=${target%%#*}
    if [ ! -e "$folder/$path" ]; then
        echo "FAIL: the link $target leads to nothing in $folder" >&2
        failures=$((failures + 1))
    fi
done < <(grep -oE '\]\([^) ]+\)' | sed 's/^](//; s/)$//')
[ $failures = 0 ] || exit 1
echo "links: $links, all lead somewhere"
