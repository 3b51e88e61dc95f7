#!/usr/bin/env bash
# Installs, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd "${BUILD_DIR:-build}"
export ZOREL_TRACE_URL="${ZOREL_TRACE_URL:-http://127.0.0.1:9/cdn-cgi/trace}"
ctest --output-on-failure -j "$(nproc)" "$@"
