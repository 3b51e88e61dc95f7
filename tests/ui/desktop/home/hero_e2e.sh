#!/usr/bin/env bash
# The hero cell and the exit map in the real window on the stand-in core, read and pressed
# through the accessibility bus: with a provider whose nodes are named by city and the
# takeover on, the hero shows the exit node and the map its exit; the switch turns the
# takeover off (the command line agrees); the group menu stores which group's exit the hero
# shows; the "Global" card switches the mode; the opened map pans under a real drag and zooms
# under the wheel; the switch turns the takeover on again.
#
#   hero_e2e.sh ZOREL STANDIN RENDER_DIR [DESKTOP_HELPER]
set -euo pipefail
zorel=$1 standin=$2 renders=$3 helper=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
E2E_NAME="hero e2e"
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/lib.sh"
find_a11y_tools xvfb-run dbus-run-session gdbus xdotool
a11y=("$py" "$here/../../e2e/a11y.py")

if [ -z "${ZOREL_HERO_INSIDE:-}" ]; then
  export ZOREL_HERO_INSIDE=1
  exec dbus-run-session -- bash "$(dirname "$0")/../../e2e/xvfb.sh" bash "$0" "$@"
fi

tmp=$(mktemp -d)
zpid="" tpid=""
cleanup() {
  stop_own -TERM "$tpid"
  stop_own -9 "$zpid"
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/data" "$tmp/home" "$tmp/trace/cdn-cgi" "$renders"
free_port() { "$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
mixed=$(free_port)
trace=$(free_port)
echo "{\"language\":\"en\",\"mixedPort\":$mixed}" >"$tmp/data/settings.json"
printf 'ip=203.0.113.7\nloc=CN\ncolo=SHA\n' >"$tmp/trace/cdn-cgi/trace"
cat >"$tmp/nodes.yaml" <<'EOF'
proxies:
  - {name: "Tokyo 01", type: socks5, server: 127.0.0.1, port: 1}
  - {name: "Frankfurt 02", type: socks5, server: 127.0.0.1, port: 2}
EOF
"$py" -m http.server --bind 127.0.0.1 --directory "$tmp/trace" "$trace" >"$tmp/trace.log" 2>&1 &
tpid=$!
export ZOREL_TRACE_URL="http://127.0.0.1:$trace/cdn-cgi/trace"
export ZOREL_DATA_DIR="$tmp/data" KAVO_CORE="$standin" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
# The system proxy is GNOME's, through gsettings on this session bus.
export GSETTINGS_BACKEND=dconf XDG_CURRENT_DESKTOP=GNOME
unset KDE_FULL_SESSION
# dconf's service is started by the bus: it must write where the clients read.
dbus-update-activation-environment XDG_CONFIG_HOME XDG_RUNTIME_DIR HOME GSETTINGS_BACKEND XDG_CURRENT_DESKTOP 2>/dev/null ||
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.UpdateActivationEnvironment \
    "{'XDG_CONFIG_HOME': '$XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR': '$XDG_RUNTIME_DIR', 'HOME': '$HOME'}" >/dev/null
chmod 700 "$tmp"

start_a11y_bus "$launcher"

"$zorel" >"$tmp/zorel.log" 2>&1 &
zpid=$!
app=Zorel
"${a11y[@]}" press "$app" 60 "push button" "Add one later" || fail "the setup could not be skipped"
"${a11y[@]}" wait "$app" 60 "push button" "Traffic" || fail "the board is not on the bus"
"$zorel" providers add "$tmp/nodes.yaml" >"$tmp/add.log" 2>&1 || fail "the provider was not added: $(cat "$tmp/add.log")"
"$zorel" on >"$tmp/on.log" 2>&1 || fail "the takeover did not start: $(cat "$tmp/on.log")"

echo "hero e2e: provider added, takeover on" >&2
# The board's route rows lead each exit with the node's round flag, drawn from the node's place:
# the names the controller shows carry no flag.
if [ -n "$helper" ]; then
  routed() { "${a11y[@]}" describe "$app" 10 "push button" "AI" | grep -qE "Tokyo 01|Frankfurt 02"; }
  wait_for 60 routed || fail "the AI route row names no exit: $("${a11y[@]}" describe "$app" 10 "push button" "AI")"
  read -r rx ry rw rh < <("${a11y[@]}" where "$app" 30 "push button" "AI") || fail "no box for the AI route row"
  row_flag() {
    timeout 20 "$helper" shot "$tmp/routes.png" && "$py" "$here/red_in_box.py" "$tmp/routes.png" "$rx" "$ry" "$rw" "$rh"
  }
  until_row=$((SECONDS + 40))
  until row_flag >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$until_row" ] && fail "the AI route row shows no round flag (box $rx $ry $rw $rh)"
    sleep 0.5
  done
  cp "$tmp/routes.png" "$renders/e2e-routes-flags.png"
fi
# The opened hero names the exit node.
"${a11y[@]}" press "$app" 30 "push button" "Current exit" || fail "the hero cell could not be pressed"
exit_shown() { "${a11y[@]}" dump "$app" | grep -P "^ *label\t(Tokyo 01|Frankfurt 02)\t" >/dev/null; }
wait_for 60 exit_shown || fail "the hero shows no exit node: $("${a11y[@]}" dump "$app")"
"${a11y[@]}" wait "$app" 30 "check box" "Take over" || fail "the hero has no takeover switch"
"${a11y[@]}" dump "$app" >"$renders/a11y-hero.txt"
win=$(xdotool search --onlyvisible --name '^Zorel$' | head -1)
[ -n "$win" ] || fail "no visible window"
xdotool windowfocus --sync "$win" 2>/dev/null || true
if command -v import >/dev/null 2>&1; then import -window root "$renders/hero-e2e.png" 2>/dev/null || true; fi
# The node rows lead with their place's round flag (the nodes are placed by their names), not
# with the country's letters: the window carries the flag pictures.
if [ -n "$helper" ]; then
  read -r fx fy fw fh < <("${a11y[@]}" where "$app" 30 "push button" "Tokyo 01") || fail "no box for the Tokyo 01 row"
  flag_drawn() {
    timeout 20 "$helper" shot "$tmp/flags.png" && "$py" "$here/red_in_box.py" "$tmp/flags.png" "$fx" "$fy" 70 "$fh"
  }
  # A shot and its reading take seconds: the tries are counted in time.
  until_flag=$((SECONDS + 40))
  until flag_drawn >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$until_flag" ] && fail "the Tokyo 01 row shows no round flag (box $fx $fy $fw $fh)"
    sleep 0.5
  done
  cp "$tmp/flags.png" "$renders/e2e-hero-flags.png"
fi

echo "hero e2e: the exit shows" >&2
# The group menu picks which group's exit the hero shows; the choice is stored as heroRoute.
# The menu is a popup window: a11y.py meets it through its focus event, as a screen reader does.
read -r pick_id pick_name < <("$zorel" routes --json | "$py" -c '
import json, sys
j = json.load(sys.stdin)
rs = j.get("routes", j) if isinstance(j, dict) else j
for r in rs:
    rid = r.get("id") or r.get("ID") or ""
    name = r.get("name") or r.get("Name") or ""
    if rid not in ("default", "direct", "reject") and name and not r.get("direct"):
        print(rid, name)
        break
') || fail "no route group besides the default one to choose: $("$zorel" routes --json 2>&1)"
hero_route() { "$py" -c 'import json, sys; print(json.load(open(sys.argv[1])).get("heroRoute", ""))' "$tmp/data/settings.json"; }
"${a11y[@]}" popup "$app" 30 "push button" "Show another route group" >"$renders/a11y-hero-menu.txt" ||
  fail "the group menu did not open"
grep -qP "^ *menu item\t$pick_name\t" "$renders/a11y-hero-menu.txt" ||
  fail "the group menu does not list $pick_name: $(cat "$renders/a11y-hero-menu.txt")"
xdotool key Escape
"${a11y[@]}" menu "$app" 30 "push button" "Show another route group" "$pick_name" ||
  fail "$pick_name could not be chosen in the group menu"
chosen() { [ "$(hero_route)" = "$pick_id" ]; }
wait_for 30 chosen || fail "the group menu did not store heroRoute $pick_id: $(cat "$tmp/data/settings.json")"
# The same menu opened by a real click at the button's box; choosing the default group stores
# no heroRoute.
read -r mx my mw mh < <("${a11y[@]}" where "$app" 30 "push button" "Show another route group") ||
  fail "no box for the group menu's button"
default_name=$("$zorel" routes --json | "$py" -c '
import json, sys
j = json.load(sys.stdin)
rs = j.get("routes", j) if isinstance(j, dict) else j
print(next((r.get("name") or r.get("Name")) for r in rs if (r.get("id") or r.get("ID")) == "default"))
')
"${a11y[@]}" menu "$app" 30 click "$((mx + mw / 2)) $((my + mh / 2))" "$default_name" ||
  fail "the default group could not be chosen after a click on the menu's button"
unset_now() { [ -z "$(hero_route)" ]; }
wait_for 30 unset_now || fail "choosing the default group left heroRoute set: $(cat "$tmp/data/settings.json")"
echo "hero e2e: the group menu stores the choice" >&2
# "Global" switches the mode.
"${a11y[@]}" wait "$app" 30 "push button" "Global" || fail "the mode cards are not shown: $("${a11y[@]}" dump "$app")"
"${a11y[@]}" press "$app" 30 "push button" "Global" || fail "the Global card could not be pressed"
mode_global() { "$zorel" mode 2>/dev/null | grep -qi global; }
wait_for 30 mode_global || fail "the mode did not become global: $("$zorel" mode 2>&1)"
"${a11y[@]}" press "$app" 30 "push button" "Rule" || fail "the Rule card could not be pressed"
mode_rule() { "$zorel" mode 2>/dev/null | grep -qi rule; }
wait_for 30 mode_rule || fail "the mode did not go back to rule"
"${a11y[@]}" press "$app" 30 "push button" "Collapse" || fail "Collapse could not be pressed"
# The normal takeover card's mode segments read "Global" too once the hero folds.
"${a11y[@]}" gone "$app" 30 "push button" "Collapse" || fail "Collapse did not fold the hero"

echo "hero e2e: modes switched" >&2
# The opened map lists the exits as route cards; Escape folds it.
"${a11y[@]}" press "$app" 30 "push button" "Map" || fail "the map cell could not be pressed"
"${a11y[@]}" wait "$app" 30 "push button" "Tokyo 01" || fail "the opened map has no route card: $("${a11y[@]}" dump "$app")"
"${a11y[@]}" dump "$app" >"$renders/a11y-map.txt"
# The map is one picture to a screen reader: none of its painted layers is listed without a role.
if grep -qE "^ *(unknown|invalid)	" "$renders/a11y-map.txt"; then fail "items of no role: $(cat "$renders/a11y-map.txt")"; fi
# A real drag pans the opened map: its description (the view's centre and zoom) changes, and
# the map stays open.
map_says() { "${a11y[@]}" describe "$app" 10 "image" "Exit map"; }
before=$(map_says) || fail "the opened map is not on the bus: $("${a11y[@]}" dump "$app")"
case "$before" in Centre*) ;; *) fail "the map does not say where it looks: $before" ;; esac
read -r ax ay aw ah < <("${a11y[@]}" where "$app" 30 "image" "Exit map") || fail "no box for the map"
sx=$((ax + aw / 3)) sy=$((ay + ah / 2))
xdotool mousemove --sync "$sx" "$sy" mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove --sync $((sx + 20 * step)) $((sy + 5 * step))
done
xdotool mouseup 1
panned() { [ "$(map_says)" != "$before" ]; }
wait_for 30 panned || fail "the drag did not pan the map: still \"$before\""
"${a11y[@]}" wait "$app" 10 "push button" "Tokyo 01" || fail "the drag folded the map"
echo "hero e2e: the drag panned the map: $before -> $(map_says)" >&2
# The wheel zooms it in about the pointer.
zoom_of() { map_says | grep -oP 'zoom \K[0-9.]+'; }
xdotool mousemove --sync "$sx" "$sy" click 4 click 4 click 4
zoomed() { "$py" -c 'import sys; sys.exit(0 if float(sys.argv[1]) > 1.0 else 1)' "$(zoom_of)"; }
wait_for 30 zoomed || fail "the wheel did not zoom the map: $(map_says)"
echo "hero e2e: the wheel zoomed the map: $(map_says)" >&2
xdotool key Escape
"${a11y[@]}" gone "$app" 30 "push button" "Tokyo 01" || fail "Escape did not fold the map"
"${a11y[@]}" press "$app" 30 "push button" "Current exit" || fail "the hero cell could not be pressed again"
# The switch turns the takeover off, and the command line agrees.
"${a11y[@]}" press "$app" 30 "check box" "Take over" || fail "the takeover switch could not be pressed: $("${a11y[@]}" dump "$app")"
off_now() { ! gsettings get org.gnome.system.proxy mode | grep -q manual && "$zorel" status 2>/dev/null | grep -qi "not taking over"; }
wait_for 30 off_now || fail "the takeover is still on: $("$zorel" status 2>&1)"
"${a11y[@]}" wait "$app" 30 "label" "Not taken over" || fail "the hero does not say the takeover is off"
# And on again.
"${a11y[@]}" press "$app" 30 "check box" "Take over" || fail "the takeover switch could not be pressed again"
on_now() { gsettings get org.gnome.system.proxy mode | grep -q manual && ! "$zorel" status 2>/dev/null | grep -qi "not taking over"; }
wait_for 30 on_now || fail "the switch did not turn the takeover back on: $("$zorel" status 2>&1)"
echo "hero e2e: ok"
