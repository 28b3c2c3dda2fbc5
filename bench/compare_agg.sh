#!/usr/bin/env bash
# usage: bench/compare_agg.sh KUBRIX_BENCH [N] [AGGREGATES]
# For each aggregate (default "sum count avg min max distinct"): kubrix_bench --agg and DuckDB
# (2 threads) computing the same aggregate over the same grouping sets of the same generated N
# rows (default 1,000,000; rows region;manager, cols year;month, data amount), one run after the
# other, then a table: DuckDB's query, kubrix's first and repeated Config, each Config against
# the sum's. The data and the installed peers are those of ../shared/bench-peers/run_peers.sh.
set -euo pipefail
KB=${1:?usage: compare_agg.sh KUBRIX_BENCH [N] [AGGREGATES]}
N=${2:-1000000}
AGGS=${3:-sum count avg min max distinct}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PEERS_SRC=${PEERS_SRC:-$HERE/../../shared/bench-peers}
[[ -d $PEERS_SRC ]] || PEERS_SRC=/work/shared/bench-peers
CACHE=${CACHE:-/tmp/kubrix-harness}
# Data and installed peers (DuckDB's sum run on the way, its line dropped).
ENGINES=duckdb CACHE=$CACHE REPEAT=1 "$PEERS_SRC/run_peers.sh" "$N" > /dev/null
cp "$HERE/peers/duckdb_pivot_agg.mjs" "$CACHE/peers/"
P="$CACHE/sales_$N"
out=()
for a in $AGGS; do
  d=$(node "$CACHE/peers/duckdb_pivot_agg.mjs" --csv "$P.csv" --rows region,manager --cols year,month --data amount \
        --agg "$a" --repeat 5 --threads 2 | tail -1)
  k=$("$KB" --csv "$P.typed.csv" --rows "region;manager;" --cols "year;month;" --data "amount;" --agg "$a;" --repeat 5 | tail -1)
  echo "$d"
  echo "$k"
  out+=("$d" "$k")
done
python3 - "${out[@]}" <<'PY'
import json, sys
lines = [json.loads(x) for x in sys.argv[1:]]
pairs = list(zip(lines[0::2], lines[1::2]))
base = next((k for d, k in pairs if d['agg'] == 'sum'), None)
print('%-9s %10s %12s %8s %12s %8s %9s %9s' % ('aggregate', 'duckdb ms', 'first Config', 'ratio', 'Config again', 'ratio', 'vs sum', 'cells'))
for d, k in pairs:
    f, a, q = k['config_first_ms'], k['config_ms_min'], d['query_ms_min']
    vs = '%.2f' % (a / base['config_ms_min']) if base else '-'
    print('%-9s %10.0f %12.0f %8.2f %12.0f %8.2f %9s %9s' % (d['agg'], q, f, f / q, a, a / q, vs,
          '%s/%s' % (k.get('sum_entries'), d['cells'])))
PY
