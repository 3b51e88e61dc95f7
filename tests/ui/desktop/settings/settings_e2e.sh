#!/usr/bin/env bash
# The settings window in the real program under Xvfb on the stand-in core: Ctrl+, opens it,
# Ctrl+F and "mixed port" find the mixed port, Enter jumps to it and leaves the keyboard where it
# was, the field is given the keyboard through the accessibility bus, a new port lands in
# settings.json and the stand-in listens there, Ctrl+W closes the window and
# Ctrl+, opens it again.
#
#   settings_e2e.sh ZOREL HELPER STANDIN RENDER_DIR
set -euo pipefail
zorel=$1 helper=$2 standin=$3 renders=$4

here=$(cd "$(dirname "$0")" && pwd)
E2E_NAME="settings e2e"
# shellcheck source=/dev/null
source "$here/../../e2e/lib.sh"
find_a11y_tools xvfb-run dbus-run-session gdbus xdotool python3
a11y=("$py" "$here/../../e2e/a11y.py")

if [ -z "${ZOREL_E2E_INSIDE:-}" ]; then
  export ZOREL_E2E_INSIDE=1
  exec dbus-run-session -- bash "$(dirname "$0")/../../e2e/xvfb.sh" bash "$0" "$@"
fi

tmp=$(mktemp -d)
zpid="" lpid=""
cleanup() {
  [ -n "$zpid" ] && kill -9 "$zpid" 2>/dev/null || true
  stop_own -TERM "$lpid"
  pkill -9 -f "mihomo-standi[n] -d $tmp/" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "settings e2e: $*" >&2
  echo "--- zorel log ---" >&2
  tail -40 "$tmp/zorel.log" >&2 || true
  exit 1
}

wait_for() {
  local limit=$(($1 * 10))
  shift
  for ((i = 0; i < limit; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
listening() {
  python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1",int(sys.argv[1])),1).close()' "$1"
}
stored_port() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("mixedPort",0))' "$tmp/data/settings.json"
}

mkdir -p "$tmp/data" "$tmp/home" "$renders"
first=$(free_port)
echo "{\"language\":\"en\",\"mixedPort\":$first}" >"$tmp/data/settings.json"
export ZOREL_DATA_DIR="$tmp/data" KAVO_CORE="$standin" ZOREL_NO_PROBE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
chmod 700 "$tmp"

start_a11y_bus "$launcher"
"$zorel" >"$tmp/zorel.log" 2>&1 &
zpid=$!
app=Zorel

visible() { xdotool search --onlyvisible --name '^Zorel$'; }
settings_win() { xdotool search --onlyvisible --name '^Settings$'; }
wait_for 20 visible || fail "the window did not show"
wait_for 20 listening "$first" || fail "the core did not listen on $first"
win=$(visible | head -1)
# Keys are typed through the server (XTEST), as a keyboard would, to the focused window.
for try in 1 2 3; do
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+comma
  if wait_for 10 settings_win; then break; fi
  if [ "$try" = 3 ]; then fail "Ctrl+, did not open the settings window"; fi
done
set_win=$(settings_win | head -1)
xdotool windowfocus --sync "$set_win" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+f
xdotool type --delay 20 "mixed port"
"$helper" shot "$renders/e2e-settings-search.png" || true
xdotool key --clearmodifiers Return
second=$(free_port)
sleep 0.3
"$helper" shot "$renders/e2e-settings-jumped.png" || true
# The jump only shows and lights the row: the field is given the keyboard, as a person clicks it.
"${a11y[@]}" focus "$app" 10 "spin button" "Mixed port" || "${a11y[@]}" focus "$app" 10 "text" "Mixed port" ||
  fail "the mixed port's field could not be given the keyboard"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$second"
xdotool key --clearmodifiers Return
port_is() { grep -q "\"mixedPort\": *$1\b" "$tmp/data/settings.json"; }
wait_for 20 port_is "$second" ||
  fail "the new port did not reach settings.json (it holds $(stored_port))"
wait_for 20 listening "$second" || fail "the core does not listen on the new port $second"
"$helper" shot "$renders/e2e-settings-port.png" || true

xdotool key --clearmodifiers ctrl+w
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Settings\$'" || fail "Ctrl+W did not close the settings window"
# Its place is kept for the next run, in the data folder.
wait_for 10 grep -q '"settings"' "$tmp/data/windows.json" || fail "the settings window's place was not kept in windows.json"
for try in 1 2 3; do
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+comma
  if wait_for 10 settings_win; then break; fi
  if [ "$try" = 3 ]; then fail "Ctrl+, did not open the settings window again"; fi
done
"$helper" shot "$renders/e2e-settings-reopened.png" || true

# The global shortcut: found by search, recorded with the keyboard, stored, then pressed
# anywhere it hides the main window and shows it again.
set_win=$(settings_win | head -1)
xdotool windowfocus --sync "$set_win" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+f
xdotool type --delay 20 "global shortcut"
xdotool key --clearmodifiers Return
"${a11y[@]}" focus "$app" 10 "push button" "Global shortcut" || fail "the shortcut recorder could not be given the keyboard"
xdotool key --clearmodifiers space
sleep 0.2
"$helper" shot "$renders/e2e-settings-recording.png" || true
xdotool key ctrl+alt+k
shortcut() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("toggleShortcut",""))' "$tmp/data/settings.json"; }
wait_for 20 bash -c "[ \"\$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get(\"toggleShortcut\",\"\"))' '$tmp/data/settings.json')\" = 'Ctrl+Alt+K' ]" ||
  fail "the recorded shortcut was not stored (settings.json holds '$(shortcut)')"
hidden() { ! xdotool search --onlyvisible --name '^Zorel$' >/dev/null 2>&1; }
# From the focused main window (the shortcut brings a window that is behind to the front).
xdotool key --clearmodifiers ctrl+w
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Settings\$'" || fail "Ctrl+W did not close the settings window"
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key ctrl+alt+k
wait_for 10 hidden || fail "the recorded shortcut did not hide the main window"
xdotool key ctrl+alt+k
wait_for 10 visible || fail "the recorded shortcut did not show the main window again"
echo "settings e2e: ok"
