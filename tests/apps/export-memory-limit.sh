#!/bin/sh
# kubrix-export under a memory limit the demo data passes: exit 1 with the limit and the rows
# read; the same export under a larger limit writes the pivot; a limit that is no number of
# megabytes is refused as a usage error.
set -u
export LC_ALL=C
program=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
run() { "$program" --sql "SELECT region, manager, amount FROM sales" --rows "region;" --data "amount;" "$@"; }

run --memory-limit 1 >/dev/null 2>"$err"
rc=$?
cat "$err"
[ "$rc" -eq 1 ] || { echo "exit code $rc, expected 1"; exit 1; }
grep -q '^kubrix-export: Загрузка остановлена: данные превысили предел памяти 1 МБ после [0-9][0-9]* строк\. Уменьшите выборку или включите агрегирование на сервере\.$' "$err" ||
    { echo "message not found"; exit 1; }

run --memory-limit 512 | grep -q '^region,' || { echo "the export under 512 MB failed"; exit 1; }

for bad in 0 -5 12x ""; do
    run --memory-limit "$bad" >/dev/null 2>"$err"
    rc=$?
    [ "$rc" -eq 2 ] && grep -q -- '--memory-limit' "$err" || { echo "--memory-limit '$bad': exit $rc"; cat "$err"; exit 1; }
done
echo ok
