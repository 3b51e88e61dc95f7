#!/usr/bin/env bash
# Runs a command on an X server of its own: xvfb.sh [-s "SERVER ARGS"] COMMAND...
#
# The server never resets (-noreset). By default an X server starts over each time its last
# client leaves, and closes a client that connects at that moment without a word: the first
# client of a test's window is often a short one (the accessibility bus's launcher sets its
# property on the root window and leaves), so the window, connecting as it left, found
# "could not connect to display". Each reset also compiled the keymap again.
#
# The display number is one that no other X server on the machine holds, in whatever network
# namespace it runs. A server's number is shared through files, not only through its socket:
# /tmp/.X11-unix/XN (which a starting server unlinks and binds again, and removes when it ends)
# and the keymap it compiles into /var/lib/xkb/server-N.xkm. Left to choose (-displayfd), a
# server tries only its abstract socket, which is private to its network namespace: the tests
# that run their window in a namespace of their own took :0 beside a server of another test on
# :0, and two servers compiling that one keymap file at once can end one of them on "Failed to
# activate virtual core keyboard". So the number is taken here, with the server's own lock
# (/tmp/.XN-lock, one file for every namespace); a server that finds it held, or its socket
# bound, ends at once and the next number is tried. `xvfb-run -a` looked for a free number
# first and started the server after, so two tests starting at the same moment could take one.
set -uo pipefail
args=(-screen 0 1280x900x24)
if [ "${1:-}" = "-s" ]; then
  read -r -a args <<< "$2"
  shift 2
fi
dir=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2> /dev/null
    wait "$server" 2> /dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
# A server started with SIGUSR1 ignored sends it to its parent once it takes connections (and
# would again after a reset): the trap stays for the whole run.
ready=""
trap 'ready=1' USR1
display=""
for n in $(seq 10 499); do
  # Held by a running server: not tried. (A lock a killed server left behind is the server's to
  # clear: it takes the number over.)
  if [ -e "/tmp/.X$n-lock" ]; then
    read -r holder < "/tmp/.X$n-lock" 2> /dev/null
    [ -n "${holder:-}" ] && kill -0 "$holder" 2> /dev/null && continue
  fi
  ready=""
  (
    trap '' USR1
    exec Xvfb ":$n" -nolisten tcp -noreset "${args[@]}" 2> "$dir/xvfb.log"
  ) &
  server=$!
  for _ in $(seq 300); do
    [ -n "$ready" ] && break
    kill -0 "$server" 2> /dev/null || break
    sleep 0.1
  done
  if [ -n "$ready" ] && kill -0 "$server" 2> /dev/null; then
    display=$n
    break
  fi
  if kill -0 "$server" 2> /dev/null; then
    echo "xvfb.sh: the X server on :$n did not take connections within 30 s:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
  fi
  wait "$server" 2> /dev/null
  server=""
  # Another server holds :n (its lock, or its socket in this network namespace): the next number.
  grep -qE "already active|already running|Cannot establish any listening sockets" "$dir/xvfb.log" && continue
  echo "xvfb.sh: the X server did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
done
if [ -z "$display" ]; then
  echo "xvfb.sh: every display number from :10 to :499 is taken" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
