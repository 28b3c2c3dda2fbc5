#!/usr/bin/env bash
# The component server soaked by the soak host of the server's tests:
#
#   server_soak_bench.sh SOAK-HOST LIBRARY [ROUNDS] [PROCESSES] [ROUNDS-EACH]
#
# first ROUNDS (default 10 000) rounds in one process, then PROCESSES (default 8) processes of
# ROUNDS-EACH (default 200) rounds at once. Each process prints the resident size after its
# first and its last round; the wall time of each part follows.
set -euo pipefail
HOST=$1
LIBRARY=$2
ROUNDS=${3:-10000}
PROCESSES=${4:-8}
EACH=${5:-200}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
REGISTRY_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kubrix-soak.XXXXXX")
trap 'rm -rf "$REGISTRY_DIR"' EXIT
export KUBRIX_REGISTRY=$REGISTRY_DIR/registry

start=$(date +%s%N)
"$HOST" "$LIBRARY" "$ROUNDS"
echo "one process: $ROUNDS rounds in $(( ($(date +%s%N) - start) / 1000000 )) ms"

start=$(date +%s%N)
pids=()
for i in $(seq 1 "$PROCESSES"); do
  "$HOST" "$LIBRARY" "$EACH" >"$REGISTRY_DIR/out.$i" &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
cat "$REGISTRY_DIR"/out.*
echo "$PROCESSES processes at once: $EACH rounds each in $(( ($(date +%s%N) - start) / 1000000 )) ms"
exit $status
