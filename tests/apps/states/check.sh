#!/usr/bin/env bash
# usage: check.sh KUBRIX_EXPORT
# Layout states saved before the data fields had settings, kept with the grids they gave: each
# must give the same grid today, and the same lists must still save the same bytes.
set -euo pipefail
EXPORT=${1:?usage: check.sh KUBRIX_EXPORT}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export LC_ALL=C
SQL="SELECT region, manager, product, year, month, qty, amount FROM sales WHERE month = 3 AND qty < 4"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail=0
check() {
  local name=$1
  shift
  "$EXPORT" --sql "$SQL" --state "$HERE/$name.state" --format csv --output "$TMP/$name.csv"
  cmp "$TMP/$name.csv" "$HERE/$name.csv" || { echo "$name: the grid differs"; fail=1; }
  "$EXPORT" --sql "$SQL" "$@" --save-state "$TMP/$name.state" --format text > /dev/null
  cmp "$TMP/$name.state" "$HERE/$name.state" || { echo "$name: the saved bytes differ"; fail=1; }
}
check two-data --rows "region;" --cols "year;" --data "amount;qty;" --data-place Y
check one-data --rows "product;" --data "qty;"
check nested --rows "year;region;" --cols "qty;" --data "amount;qty;" --data-index 1
exit $fail
