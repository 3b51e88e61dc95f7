#!/usr/bin/env bash
# The "Modes and takeover" cell in the real window on the stand-in core, pressed through the
# accessibility bus: with TUN chosen and the takeover off, a click on "System proxy" makes
# the system proxy the way (the command line agrees); "Global" switches the core's mode; the
# open cell's takeover switch points the desktop's proxy (gsettings on this session bus) at
# the mixed port, and switching it off gives the desktop's proxy back.
#
#   takeover_e2e.sh ZOREL STANDIN RENDER_DIR
set -euo pipefail
zorel=$1 standin=$2 renders=$3
here=$(cd "$(dirname "$0")" && pwd)
E2E_NAME="takeover e2e"
# shellcheck source=/dev/null
source "$here/../../e2e/lib.sh"
find_a11y_tools xvfb-run dbus-run-session gdbus gsettings
a11y=("$py" "$here/../../e2e/a11y.py")

if [ -z "${ZOREL_TAKEOVER_INSIDE:-}" ]; then
  export ZOREL_TAKEOVER_INSIDE=1
  exec dbus-run-session -- bash "$(dirname "$0")/../../e2e/xvfb.sh" bash "$0" "$@"
fi

tmp=$(mktemp -d)
zpid="" lpid=""
cleanup() {
  stop_own -9 "$zpid"
  stop_own -TERM "$lpid"
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/data" "$tmp/home" "$renders"
free_port() { "$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
mixed=$(free_port)
# TUN is the chosen way and the takeover is off: picking a way only changes the choice.
echo "{\"language\":\"en\",\"mixedPort\":$mixed,\"systemProxy\":false,\"tun\":true,\"paused\":true}" >"$tmp/data/settings.json"
export ZOREL_DATA_DIR="$tmp/data" KAVO_CORE="$standin" ZOREL_NO_PROBE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
export ZOREL_TRACE_URL="${ZOREL_TRACE_URL:-http://127.0.0.1:9/cdn-cgi/trace}"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
# The system proxy is GNOME's, through gsettings on this session bus.
export GSETTINGS_BACKEND=dconf XDG_CURRENT_DESKTOP=GNOME
unset KDE_FULL_SESSION
dbus-update-activation-environment XDG_CONFIG_HOME XDG_RUNTIME_DIR HOME GSETTINGS_BACKEND XDG_CURRENT_DESKTOP 2>/dev/null ||
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.UpdateActivationEnvironment \
    "{'XDG_CONFIG_HOME': '$XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR': '$XDG_RUNTIME_DIR', 'HOME': '$HOME'}" >/dev/null
chmod 700 "$tmp"

start_a11y_bus "$launcher"

"$zorel" >"$tmp/zorel.log" 2>&1 &
zpid=$!
app=Zorel
# field PATH: a value of `zorel status --json` ("takeover.system.wanted").
field() {
  "$zorel" status --json 2>/dev/null | "$py" -c '
import json, sys
v = json.load(sys.stdin)
for k in sys.argv[1].split("."):
    v = v.get(k) if isinstance(v, dict) else None
print(json.dumps(v))' "$1"
}
"${a11y[@]}" press "$app" 60 "push button" "Add one later" || fail "the setup could not be skipped"
"${a11y[@]}" wait "$app" 60 "push button" "Takeover" || fail "the board's takeover cell is not on the bus"
"${a11y[@]}" wait "$app" 30 "push button" "System proxy" || fail "the card has no way words: $("${a11y[@]}" dump "$app")"
"${a11y[@]}" dump "$app" >"$renders/a11y-takeover.txt"

# The way: "System proxy" replaces TUN as the chosen way.
[ "$(field takeover.tun.wanted)" = "true" ] || fail "TUN is not the chosen way at the start: $("$zorel" status --json)"
"${a11y[@]}" press "$app" 30 "push button" "System proxy" || fail "the System proxy word could not be pressed"
sys_way() { [ "$(field takeover.system.wanted)" = "true" ] && [ "$(field takeover.tun.wanted)" = "false" ]; }
wait_for 30 sys_way || fail "the way did not become the system proxy: $("$zorel" status --json)"
echo "takeover e2e: way switched" >&2

# The mode: "Global" through the mode line.
"${a11y[@]}" press "$app" 30 "radio button" "Global" || fail "the Global segment could not be pressed"
global() { [ "$(field mode)" = '"global"' ]; }
wait_for 30 global || fail "the mode did not become global: $("$zorel" status --json)"
"${a11y[@]}" press "$app" 30 "radio button" "Rule" || fail "the Rule segment could not be pressed"
rule() { [ "$(field mode)" = '"rule"' ]; }
wait_for 30 rule || fail "the mode did not go back to rule"
echo "takeover e2e: mode switched" >&2

# The open cell: its takeover switch points the desktop's proxy at the mixed port and back.
"${a11y[@]}" press "$app" 30 "push button" "Takeover" || fail "the takeover cell could not be pressed"
"${a11y[@]}" wait "$app" 30 "check box" "Take over" || fail "the open cell has no takeover switch: $("${a11y[@]}" dump "$app")"
"${a11y[@]}" dump "$app" >"$renders/a11y-takeover-open.txt"
"${a11y[@]}" press "$app" 30 "check box" "Take over" || fail "the takeover switch could not be pressed"
on_now() {
  gsettings get org.gnome.system.proxy mode | grep -q manual &&
    gsettings get org.gnome.system.proxy.http port | grep -qx "$mixed" &&
    [ "$(field takeover.on)" = "true" ]
}
wait_for 60 on_now || fail "the desktop's proxy does not point at $mixed: $(gsettings list-recursively org.gnome.system.proxy) $("$zorel" status 2>&1)"
echo "takeover e2e: taken over" >&2
"${a11y[@]}" press "$app" 30 "check box" "Take over" || fail "the takeover switch could not be pressed again"
off_now() { ! gsettings get org.gnome.system.proxy mode | grep -q manual && [ "$(field takeover.on)" = "false" ]; }
wait_for 60 off_now || fail "the desktop's proxy was not given back: $(gsettings get org.gnome.system.proxy mode) $("$zorel" status 2>&1)"
echo "takeover e2e: ok"
