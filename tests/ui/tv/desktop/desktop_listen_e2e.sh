#!/usr/bin/env bash
# The desktop program opens no listener of its own: in a fresh network namespace under Xvfb,
# on the stand-in core, first-run setup is left with "Add one later", the empty providers page
# and the settings window are opened, and the program's listening TCP sockets (`ss -ltnp`)
# are the same as when its window first showed: only the nearby devices' exchange server.
#
#   desktop_listen_e2e.sh ZOREL STANDIN A11Y_PY
set -euo pipefail
zorel=$1 standin=$2 a11y_py=$3
E2E_NAME="desktop listeners e2e"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lib=$(cd "$here/../../e2e" && pwd)

if [ -z "${ZOREL_LISTEN_INSIDE:-}" ]; then
  if ! unshare -rn true 2>/dev/null; then
    echo "$E2E_NAME: skipped: this system makes no network namespace (unshare -rn)"
    exit 77
  fi
  command -v ss >/dev/null || { echo "$E2E_NAME: ss is missing (iproute2)" >&2; exit 1; }
  export ZOREL_LISTEN_INSIDE=1
  # Loopback up inside, so the core can listen where it always does; nothing reaches out.
  exec unshare -rn bash -c 'ip link set lo up 2>/dev/null || true; exec dbus-run-session -- bash "$1/xvfb.sh" bash "$2" "${@:3}"' \
    _ "$lib" "$0" "$@"
fi

tmp=$(mktemp -d)
# shellcheck source=/dev/null
source "$lib/lib.sh"
find_a11y_tools dbus-run-session gdbus xdotool ss
a11y=("$py" "$a11y_py")
zpid="" lpid=""
cleanup() {
  stop_own -9 "$zpid"
  stop_own -TERM "$lpid"
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/data" "$tmp/home"
echo '{"language":"en"}' >"$tmp/data/settings.json"
export ZOREL_DATA_DIR="$tmp/data" KAVO_CORE="$standin" ZOREL_NO_PROBE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
export ZOREL_TRACE_URL="http://127.0.0.1:9/cdn-cgi/trace" ZOREL_ASN_URL="https://127.0.0.1:9/asn.mmdb"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
chmod 700 "$tmp"

start_a11y_bus "$launcher"
"$zorel" >"$tmp/zorel.log" 2>&1 &
zpid=$!
app=Zorel

# The program's own listening TCP sockets, one "address:port" a line, sorted. ss itself must
# work (an error is no "none"); only the filter may find nothing.
listeners() {
  local all
  all=$(ss -ltnpH) || fail "ss could not list the listening sockets"
  grep -F "pid=$zpid," <<<"$all" | awk '{print $4}' | sort || true
}

"${a11y[@]}" wait "$app" 60 "push button" "Add one later" || fail "the setup did not show"
before=$(listeners)
"${a11y[@]}" press "$app" 30 "push button" "Add one later" || fail "the setup could not be skipped"
"${a11y[@]}" wait "$app" 60 "page tab" "Proxy" selected || fail "the main window did not show"
"${a11y[@]}" press "$app" 30 "page tab" "Provider" || fail "the providers tab could not be pressed"
"${a11y[@]}" wait "$app" 30 "page tab" "Provider" selected || fail "the providers page did not show"
win=$(xdotool search --sync --onlyvisible --name '^Zorel$' | head -1)
[ -n "$win" ] || fail "no visible window"
settings_win() { xdotool search --onlyvisible --name '^Settings$'; }
for _ in 1 2 3; do
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+comma
  if wait_for 10 settings_win; then break; fi
done
settings_win >/dev/null || fail "the settings window did not open"
# Anything these screens start would be listening within a loop turn or two of showing; look
# a few times over two seconds.
for _ in $(seq 10); do
  after=$(listeners)
  [ "$after" = "$before" ] || fail "the program's listeners changed: before [${before}] after [${after}]"
  sleep 0.2
done
# The one listener it has is the nearby devices' exchange server, on its port for every address
# (7901 unless that is taken, and nothing else holds it in this namespace).
others=$(grep -v -x -F '*:7901' <<<"$after" || true)
[ -z "$others" ] || fail "the desktop program listens on: $others"
# The owners ss names are read in this namespace: the core's own listener shows with its pid, so
# an empty list above means no listener, not a lookup that saw nobody.
core_listed() { ss -ltnpH | grep -q '"mihomo-standin",pid='; }
wait_for 30 core_listed || fail "ss names no owner of the core's listener: $(ss -ltnpH)"
kill -0 "$zpid" || fail "zorel ended"
echo "1 passed, 0 failed"
