#!/usr/bin/env bash
# Installs what the build needs, configures and builds every target into ./build (or
# $BUILD_DIR), in the build type $BUILD_TYPE (RelWithDebInfo unless set; scripts/test.sh sets Check).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
