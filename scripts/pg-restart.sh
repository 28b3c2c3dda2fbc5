#!/usr/bin/env bash
# Restarts the cluster that scripts/pg-start.sh started (same data folder, port and options),
# ending every session it had. Takes the same environment file.
set -euo pipefail

ENV_FILE=${1:-${KUBRIX_PG_ENV:-$PWD/pg-env.sh}}
# shellcheck disable=SC1090
. "$ENV_FILE"
RUN=()
if [ "$(id -u)" -eq 0 ]; then RUN=(runuser -u postgres --); fi
"${RUN[@]}" "$KUBRIX_PG_BIN/pg_ctl" -D "$KUBRIX_PG_DIR/data" -l "$KUBRIX_PG_LOG" -w -t 60 -m fast restart >/dev/null
