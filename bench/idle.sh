#!/usr/bin/env bash
# The idle cost of the daemon with no provider: CPU seconds of the daemon (and of the core)
# over 60 s of quiet, as % of one core, and its anonymous memory (RssAnon).
#   bash bench/idle.sh [SECONDS]     (build first; BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
exec "$build/bench/zorel_bench_scale" --sizes 0 --idle "${1:-60}"
