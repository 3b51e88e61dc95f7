#!/usr/bin/env bash
# xvfb.sh gives every server a display number of its own across network namespaces, and a
# server that serves every client: three servers at once, one beside this script and two each
# in a network namespace of its own (as the window tests that need one start theirs), take
# three numbers, and clients that connect one after the other, each as the one before leaves,
# are all served (a server that reset when its last client left closed the next one).
#
#   xvfb_test.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
name="xvfb.sh test"
for tool in Xvfb xdotool unshare; do
  command -v "$tool" >/dev/null || { echo "$name: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
if ! unshare -rn true 2>/dev/null; then
  if [ "${CI:-}" = true ]; then
    echo "$name: this system makes no network namespace (unshare -rn)" >&2
    exit 1
  fi
  echo "$name: skipped: this system makes no network namespace (unshare -rn)"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Each server's client writes the display it got, connects twenty times in a row, and waits
# until all three have written theirs, so that the three servers run at the same time.
body='echo "$DISPLAY" >"$1/$2"
for _ in $(seq 20); do timeout 10 xdotool getdisplaygeometry >/dev/null || { echo "no connection to $DISPLAY" >&2; exit 1; }; done
for _ in $(seq 100); do [ "$(ls "$1" | wc -l)" -ge 3 ] && exit 0; sleep 0.1; done
echo "the other servers did not start" >&2; exit 1'
bash "$here/xvfb.sh" bash -c "$body" _ "$dir" root &
p1=$!
unshare -rn bash "$here/xvfb.sh" bash -c "$body" _ "$dir" netns-a &
p2=$!
unshare -rn bash "$here/xvfb.sh" bash -c "$body" _ "$dir" netns-b &
p3=$!
status=0
for p in $p1 $p2 $p3; do wait "$p" || status=1; done
[ "$status" = 0 ] || { echo "$name: a server or its client failed" >&2; exit 1; }
got=$(cat "$dir"/* | sort)
if [ "$(uniq <<<"$got" | wc -l)" != 3 ]; then
  echo "$name: the servers share a display number: $(for f in "$dir"/*; do printf '%s=%s ' "$(basename "$f")" "$(cat "$f")"; done)" >&2
  exit 1
fi
echo "1 passed, 0 failed"
