#!/usr/bin/env bash
# Runs a command on an X server of its own: xvfb.sh [-s "SERVER ARGS"] COMMAND...
#
# Xvfb picks the free display number itself (-displayfd) and says it once it takes
# connections. `xvfb-run -a` looks for a free number first and starts the server after, so two
# tests starting at the same moment could take one number, and one of them then ran its window
# on the other's server (refused by its cookie) or on none.
set -uo pipefail
args=(-screen 0 1280x900x24)
if [ "${1:-}" = "-s" ]; then
  read -r -a args <<< "$2"
  shift 2
fi
dir=$(mktemp -d)
Xvfb -displayfd 3 -nolisten tcp "${args[@]}" 3> "$dir/display" 2> "$dir/xvfb.log" &
server=$!
cleanup() {
  kill "$server" 2> /dev/null
  wait "$server" 2> /dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 300); do
  if grep -q '^[0-9][0-9]*$' "$dir/display" 2> /dev/null; then
    break
  fi
  if ! kill -0 "$server" 2> /dev/null; then
    echo "xvfb.sh: the X server did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q '^[0-9][0-9]*$' "$dir/display"; then
  echo "xvfb.sh: the X server gave no display within 30 s" >&2
  exit 1
fi
DISPLAY=":$(head -n 1 "$dir/display")" "$@"
