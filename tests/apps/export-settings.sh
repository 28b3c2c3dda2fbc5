#!/usr/bin/env bash
# usage: export-settings.sh KUBRIX_EXPORT
# --agg, --show and --captions on the demo database: the cells against values computed from the
# demo's rows by SQLite itself (written here), and unknown names refused with the usage.
set -euo pipefail
EXPORT=${1:?usage: export-settings.sh KUBRIX_EXPORT}
export LC_ALL=C
SQL="SELECT region, amount FROM sales WHERE month = 3 AND qty < 2"
fail=0
out=$("$EXPORT" --sql "$SQL" --rows "region;" --data "amount;amount;amount;amount;amount;" --data-place Y \
  --agg ";avg;count;distinct;max;" --show ";;total;;;" --captions ";;Доля записей;;;" --format csv)
# select region, sum(amount), avg(amount), 100.0 * count(amount) / 416, count(distinct amount), max(amount)
#   from sales where month = 3 and qty < 2 group by region (and the same without grouping)
for line in \
  ",amount,Среднее amount,Доля записей,Число различных amount,Максимум amount" \
  "Екатеринбург,18280.22,257.47,17.07%,42,451.00" \
  "Самара,6488.22,259.53,6.01%,14,371.55" \
  "Итог,105250.80,253.01,100.00%,126,451.00"; do
  grep -qxF -- "$line"$'\r' <<<"$out" || { echo "missing line: $line"; fail=1; }
done
for bad in "--agg median;" "--show percent;" "--agg avg;avg;avg;avg;avg;avg;"; do
  set +e
  err=$("$EXPORT" --sql "$SQL" --rows "region;" --data "amount;" ${bad%% *} "${bad#* }" 2>&1 >/dev/null)
  code=$?
  set -e
  if [[ $code != 2 || $err != *"usage: "* ]]; then echo "not refused with the usage: $bad ($code) $err"; fail=1; fi
done
[[ $fail == 0 ]] || printf '%s\n' "$out"
exit $fail
