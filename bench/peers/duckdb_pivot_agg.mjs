#!/usr/bin/env node
// The DuckDB peer of ../shared/bench-peers/peers/duckdb_pivot.mjs with a choice of aggregate:
// every cell a 2-axis pivot with subtotals needs,
//   AGG(data) GROUP BY GROUPING SETS (rows[:i] + cols[:j])  for i in 0..|rows|, j in 0..|cols|
// fully fetched. It runs from the peers' installed copy (compare_agg.sh puts it there), beside
// their common.mjs and node_modules.
//
// usage: node duckdb_pivot_agg.mjs --csv FILE --rows a,b --cols c,d --data v --agg NAME [--repeat K] [--threads T]
//   NAME: sum, count, avg, min, max, distinct (count of distinct non-null values)
import { performance } from "node:perf_hooks";
import { DuckDBInstance, version as duckdbVersion } from "@duckdb/node-api";
import { parseArgs, readHeader, checkFields, timeIt, round3, report, pkgVersion, die } from "./common.mjs";

const opts = parseArgs(process.argv.slice(2), "duckdb", [], " --agg NAME [--threads T]");
const qi = (s) => '"' + String(s).replace(/"/g, '""') + '"';
const qs = (s) => "'" + String(s).replace(/'/g, "''") + "'";
const agg = opts.agg || "sum";
const AGG = {
  sum: (c) => `SUM(${c})`, count: (c) => `COUNT(${c})`, avg: (c) => `AVG(${c})`,
  min: (c) => `MIN(${c})`, max: (c) => `MAX(${c})`, distinct: (c) => `COUNT(DISTINCT ${c})`,
};
if (!AGG[agg]) die(`unknown aggregate ${agg}`);

const hdr = readHeader(opts.csv);
checkFields(hdr.names, opts);
const instance = await DuckDBInstance.create(":memory:");
const conn = await instance.connect();
if (opts.threads) await conn.run(`SET threads = ${parseInt(opts.threads, 10)}`);
async function scalar(sql) {
  const r = await conn.runAndReadAll(sql);
  return r.getRowsJS()[0][0];
}
const TYPED = { string: "VARCHAR", integer: "BIGINT", float: "DOUBLE", bcd: "DOUBLE" };
let src;
if (hdr.types) {
  const cols = hdr.names.map((n, i) => `${qs(n)}: ${qs(TYPED[hdr.types[i]] || "VARCHAR")}`);
  src = `read_csv(${qs(opts.csv)}, header=false, skip=1, delim=',', quote='"', columns={${cols.join(", ")}})`;
} else {
  src = `read_csv(${qs(opts.csv)}, header=true, delim=',', quote='"')`;
}
const [loadMs] = await timeIt(() => conn.run(`CREATE TABLE t AS SELECT * FROM ${src}`));
const nrows = Number(await scalar("SELECT count(*) FROM t"));
const threads = Number(await scalar("SELECT current_setting('threads')"));

const R = opts.rows.map(qi);
const C = opts.cols.map(qi);
const all = [...R, ...C];
const sets = [];
for (let i = 0; i <= R.length; i++)
  for (let j = 0; j <= C.length; j++) sets.push("(" + [...R.slice(0, i), ...C.slice(0, j)].join(", ") + ")");
const expr = AGG[agg](qi(opts.data));
const sql = all.length
  ? `SELECT ${all.join(", ")}, GROUPING(${all.join(", ")}) AS gid, ${expr} AS s FROM t GROUP BY GROUPING SETS (${sets.join(", ")})`
  : `SELECT 0 AS gid, ${expr} AS s FROM t`;
const qtimes = [];
let cells = 0;
for (let k = 0; k < opts.repeat; k++) {
  const t0 = performance.now();
  const reader = await conn.runAndReadAll(sql);
  qtimes.push(round3(performance.now() - t0));
  if (k === opts.repeat - 1) cells = reader.getColumnsJS()[0].length;  // not timed
}
report({
  engine: "duckdb", agg, version: duckdbVersion(), pkg: "@duckdb/node-api@" + pkgVersion("@duckdb/node-api"),
  threads, rows: nrows, load_ms: round3(loadMs), query_ms: qtimes, query_ms_min: Math.min(...qtimes), cells,
  grouping_sets: sets.length,
});
