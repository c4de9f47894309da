#!/usr/bin/env bash
# The source tree keeps its layers (check_layers.sh), and the check sees an
# import that breaks them: a copy of the tree with one such import per rule
# must fail, naming it.
# Usage: test_layers.sh SOURCE-TREE QT-HEADERS-FOLDER
set -uo pipefail
top=$1
qt=$2
check=$(dirname "$0")/check_layers.sh

if ! bash "$check" "$top" "$qt"; then
    echo "not ok: the source tree breaks its layers"
    exit 1
fi
echo "ok: the source tree keeps its layers"

work=$(mktemp -d "${TMPDIR:-/tmp}/tivano-layers.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$top/src" "$work/src"
# FILE|LINE: the line added to FILE (of src/) must be reported.
cases='platform/odbc.cpp|#include "export/_dm.h"
export/_dm.cpp|#include "control/journal.h"
control/journal.cpp|#include "ui/_main.h"
control/scheduler.cpp|#include <QString>
desktop/onview.cpp|#include "control/journal.h"
desktop/trayicon.cpp|#include "programinfo.h"
ui/_main.cpp|#include "app/inflight.h"
app/headlessrunner.cpp|#include "desktop/dcMinTray.h"
app/handover.cpp|#include <QWidget>
app/commandline.cpp|#include <QtGui/QIcon>'
while IFS='|' read -r file line; do
    echo "$line" >>"$work/src/$file"
done <<<"$cases"
report=$(bash "$check" "$work" "$qt")
failed=0
while IFS='|' read -r file line; do
    at=$(wc -l <"$work/src/$file")
    if grep -q "^src/$file:$at: " <<<"$report"; then
        echo "ok: $line in $file is seen"
    else
        echo "not ok: $line in $file is not seen"
        failed=1
    fi
done <<<"$cases"
exit $failed
