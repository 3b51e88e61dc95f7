#!/usr/bin/env bash
# Installs, builds and runs Zorel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec ./"${BUILD_DIR:-build}"/src/zorel "${@:---help}"
