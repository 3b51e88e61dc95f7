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
exec ./"$build"/src/zorel "$@"
