#!/usr/bin/env bash
# Installs, builds and runs Zorel, driving the stand-in core unless KAVO_CORE names a real
# mihomo. With no arguments it opens the window when there is a display and runs the daemon in
# the foreground otherwise; any arguments are passed to zorel instead (`bash scripts/run.sh
# daemon`, `bash scripts/run.sh status`).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build=${BUILD_DIR:-build}
export KAVO_CORE=${KAVO_CORE:-$PWD/$build/tools/standin-core/mihomo-standin}
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then set -- daemon; fi
if [ "${1:-}" = daemon ]; then
  # The command line must name the same data folder as the daemon.
  cli="$PWD/$build/src/zorel status"
  if [ -n "${ZOREL_DATA_DIR:-}" ]; then cli="ZOREL_DATA_DIR=$(printf %q "$ZOREL_DATA_DIR") $cli"; fi
  echo "run.sh: in another terminal: $cli" >&2
fi
exec ./"$build"/src/zorel "$@"
