#!/usr/bin/env bash
# Installs, builds and runs every test. This is the README's test command and exactly what CI
# runs (.ci/run): it builds every target, the benches included, in the light "Check" build
# (-Og, no debug information) into ./build-test (or $BUILD_DIR), then runs the tests; the
# benches are compiled, not run. Arguments go to ctest. The build's and the tests' wall times
# are printed at the end, passed or failed.
#
# The end-to-end tests start real processes, namespaces and an X server beside a thousand
# other tests. When the whole run has failures, those tests run once more, alone and one at a
# time: a test that then passes is reported as FLAKY by name (and must be mended), a test that
# fails again fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_TYPE="${BUILD_TYPE:-Check}"
export BUILD_DIR="${BUILD_DIR:-build-test}"
t0=$(date +%s)
t1=""
report() {
  local rc=$? t2
  t2=$(date +%s)
  if [ -z "$t1" ]; then
    printf 'test.sh: build %dm%02ds (did not finish)\n' $(((t2 - t0) / 60)) $(((t2 - t0) % 60))
  else
    printf 'test.sh: build %dm%02ds, tests %dm%02ds, in all %dm%02ds\n' \
      $(((t1 - t0) / 60)) $(((t1 - t0) % 60)) $(((t2 - t1) / 60)) $(((t2 - t1) % 60)) \
      $(((t2 - t0) / 60)) $(((t2 - t0) % 60))
  fi
  exit "$rc"
}
trap report EXIT
bash scripts/build.sh
t1=$(date +%s)
cd "$BUILD_DIR"
# No test locates an exit on the internet (the trace page is a loopback port), nor downloads
# the network database the program fetches on its first start.
export ZOREL_TRACE_URL="${ZOREL_TRACE_URL:-http://127.0.0.1:9/cdn-cgi/trace}"
export ZOREL_ASN_URL="${ZOREL_ASN_URL:-https://127.0.0.1:9/asn.mmdb}"
# Most tests wait on processes, sockets and an X server rather than compute: on a small
# machine four at a time still finish sooner than one per core (2 cores: 3.5 minutes, all
# passing, against about 7).
jobs=$(nproc)
if [ "$jobs" -lt 4 ]; then
  jobs=4
fi
if ctest --output-on-failure -j "$jobs" "$@"; then
  exit 0
fi
failed=Testing/Temporary/LastTestsFailed.log
if [ ! -s "$failed" ]; then
  exit 1
fi
names=$(cut -d: -f2- "$failed")
echo
echo "== running the failed tests again, one at a time =="
if ctest --output-on-failure -j 1 --rerun-failed "$@"; then
  echo
  echo "FLAKY (failed in the full run, passed alone):"
  printf '  %s\n' $names
  exit 0
fi
exit 1
