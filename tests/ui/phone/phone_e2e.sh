#!/usr/bin/env bash
# The narrow window in the real program, read and pressed through the accessibility bus: after
# the first-run setup is skipped the window is narrowed to 390 px and shows the phone layout;
# two node links are added from the providers dock; a route group's node is picked from its
# exit button in the quick node sheet and the stand-in core's group follows; the mode line
# switches the mode; Escape steps back from a group to the list, folds the cell, closes a
# provider's page and returns to the home tab; on a provider's page grouped by exit location
# the group head's tick takes its node out of use and back; widening to 1060 px shows the
# desktop with the open routes cell as the routes page on the same group and the activity search as typed.
# Each result is read back through `zorel ... --json` or the stand-in's REST controller.
#
#   phone_e2e.sh ZOREL STANDIN A11Y_PY RENDER_DIR HELPER
set -euo pipefail
zorel=$1 standin=$2 a11y_py=$3 renders=$4 helper=$5
E2E_NAME="phone e2e"
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
find_a11y_tools xvfb-run dbus-run-session gdbus xdotool curl
a11y=("$py" "$a11y_py")

if [ -z "${ZOREL_PHONE_INSIDE:-}" ]; then
  export ZOREL_PHONE_INSIDE=1
  exec dbus-run-session -- bash "$(dirname "$0")/../e2e/xvfb.sh" bash "$0" "$@"
fi

# E2E_TRACE=1 prints each step as it runs.
[ -n "${E2E_TRACE:-}" ] && set -x
tmp=$(mktemp -d)
zpid="" lpid=""
cleanup() {
  [ -n "${E2E_KEEP_LOG:-}" ] && cp "$tmp/zorel.log" "$E2E_KEEP_LOG" 2>/dev/null
  [ -n "$zpid" ] && kill -9 "$zpid" 2>/dev/null || true
  [ -n "$lpid" ] && kill "$lpid" 2>/dev/null || true
  pkill -9 -f "mihomo-standi[n] -d $tmp/" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/data" "$tmp/home" "$renders"
echo '{"language":"en"}' >"$tmp/data/settings.json"
export ZOREL_DATA_DIR="$tmp/data" KAVO_CORE="$standin" ZOREL_NO_PROBE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
export ZOREL_TRACE_URL="${ZOREL_TRACE_URL:-http://127.0.0.1:9/cdn-cgi/trace}"
export ZOREL_ASN_URL="${ZOREL_ASN_URL:-https://127.0.0.1:9/asn.mmdb}"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
chmod 700 "$tmp"

start_a11y_bus "$launcher"

"$zorel" >"$tmp/zorel.log" 2>&1 &
zpid=$!
app=Zorel
shot() { timeout 20 "$helper" shot "$renders/$1.png" >/dev/null 2>&1 || true; }
# within SECONDS COMMAND...: runs COMMAND until it succeeds or the time is up.
within() {
  local end=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.3
  done
}
dump() { "${a11y[@]}" dump "$app" 2>/dev/null; }
# The window is the only one on a bare X server: no window manager keeps it from any size.
size() { xdotool windowsize "$win" "$1" "$2" 2>/dev/null; }
key() {
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key --window "$win" --clearmodifiers "$1" 2>/dev/null
}
# type_in ROLE NAME TEXT: gives the field the keyboard focus and types TEXT into it.
type_in() {
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  "${a11y[@]}" focus "$app" 30 "$1" "$2" || return 1
  xdotool type --delay 5 "$3" 2>/dev/null
}

"${a11y[@]}" press "$app" 60 "push button" "Add one later" || fail "the setup could not be skipped"
win=$(xdotool search --sync --onlyvisible --name '^Zorel$' | head -1)
[ -n "$win" ] || fail "no visible window"

# Narrowed below 600 px the window shows the phone layout: its four tabs over the tab bar.
size 390 844
"${a11y[@]}" wait "$app" 30 "page tab" "Control" selected || fail "390 px shows no phone layout: $(dump)"
for tab in Activity Provider Settings; do
  dump | grep -qP "page tab\t$tab\t" || fail "the tab bar has no $tab tab"
done
shot e2e-phone-home

# Two node links from the providers dock.
"${a11y[@]}" press "$app" 30 "page tab" "Provider" || fail "the providers tab could not be shown"
for link in 'socks5://127.0.0.1:1081#Tokyo-01' 'socks5://127.0.0.1:1082#Oslo-02'; do
  type_in text "Add provider" "$link" || fail "the dock has no add field: $(dump)"
  "${a11y[@]}" press "$app" 30 "push button" "Add" || fail "the dock's Add did not show for $link"
  name=${link#*#}
  added() { "$zorel" providers list --json | grep -q "\"name\": \"$name\""; }
  within 30 added || fail "$name was not added: $("$zorel" providers list --json)"
  "${a11y[@]}" wait "$app" 30 "push button" "$name" || fail "the list does not show $name"
done
shot e2e-phone-providers

# A route group's node, picked from its exit button in the quick node sheet.
"${a11y[@]}" press "$app" 30 "page tab" "Control" || fail "the home tab could not be shown"
"${a11y[@]}" press "$app" 30 "push button" "Route groups" || fail "the routes cell could not be opened"
"${a11y[@]}" press "$app" 30 "push button" "Change AI's node" || fail "AI has no exit button: $(dump)"
"${a11y[@]}" wait "$app" 30 "dialog" "Switch node" || fail "the quick node sheet did not open"
shot e2e-phone-node-sheet
"${a11y[@]}" press "$app" 30 "radio button" "Oslo-02" || fail "the sheet does not list Oslo-02: $(dump)"
"${a11y[@]}" gone "$app" 30 "dialog" "Switch node" || fail "the sheet stayed open after the pick"
picked() { "$zorel" routes --json | "$py" -c '
import json, sys
r = [x for x in json.load(sys.stdin)["routes"] if x["id"] == "ai"]
sys.exit(0 if r and r[0].get("node", "").startswith("Oslo-02") else 1)'; }
within 30 picked || fail "AI does not use Oslo-02: $("$zorel" routes --json)"
# The core's own group follows (its REST controller, on the data folder's socket).
core_now() { curl -s --max-time 5 --unix-socket "$tmp/data/core/mihomo.sock" http://core/proxies | "$py" -c '
import json, sys
groups = json.load(sys.stdin)["proxies"]
sys.exit(0 if any(g.get("type") == "Selector" and g.get("now", "").startswith("Oslo-02") for g in groups.values()) else 1)'; }
within 30 core_now || fail "no group of the core selects Oslo-02"
row_shows() { "${a11y[@]}" describe "$app" 5 "push button" "Change AI's node" | grep -q '^Oslo-02'; }
within 30 row_shows || fail "AI's exit button does not show Oslo-02: $("${a11y[@]}" describe "$app" 5 "push button" "Change AI's node")"

# Escape: the cell folds.
key Escape
"${a11y[@]}" wait "$app" 30 "push button" "Map & traffic" || fail "Escape did not fold the routes cell"

# The mode line switches the mode.
"${a11y[@]}" press "$app" 30 "radio button" "Global mode" || fail "the mode line has no Global mode: $(dump)"
mode_is() { "$zorel" status --json | "$py" -c 'import json, sys; sys.exit(0 if json.load(sys.stdin)["mode"] == sys.argv[1] else 1)' "$1"; }
within 30 mode_is global || fail "the mode is not global: $("$zorel" status --json)"
"${a11y[@]}" wait "$app" 30 "radio button" "Global mode" checked || fail "Global mode is not shown chosen"
"${a11y[@]}" press "$app" 30 "radio button" "Rule mode" || fail "Rule mode could not be pressed"
within 30 mode_is rule || fail "the mode did not go back to rule"

# Escape steps back: a group in the routes cell to the group list, then the cell folds; a
# provider's page closes, then the home tab shows, and one more Escape changes nothing.
"${a11y[@]}" press "$app" 30 "push button" "Route groups" || fail "the routes cell could not be opened again"
"${a11y[@]}" press "$app" 30 "push button" "AI" || fail "the group AI could not be opened in the cell"
"${a11y[@]}" wait "$app" 30 "push button" "Back to the groups" || fail "the cell did not show the group"
key Escape
"${a11y[@]}" gone "$app" 30 "push button" "Back to the groups" || fail "Escape did not go back to the group list"
"${a11y[@]}" wait "$app" 30 "label" "Matched in order" || fail "the group list did not come back"
key Escape
"${a11y[@]}" wait "$app" 30 "push button" "Map & traffic" || fail "Escape did not fold the cell"
"${a11y[@]}" press "$app" 30 "page tab" "Provider" || fail "the providers tab could not be shown again"
"${a11y[@]}" press "$app" 30 "push button" "Tokyo-01" || fail "the provider's row could not be pressed"
"${a11y[@]}" wait "$app" 30 "push button" "Back" || fail "the provider's page did not open"
shot e2e-phone-provider-page
# Grouped by exit location, the group head's tick takes the provider's node out of use: the
# store keeps it, and the list shows the node under the group of nodes not in use, whose tick
# brings it back.
index="$tmp/data/providers/index.json"
tokyo_hidden() {
  "$py" -c 'import json,sys; sys.exit(0 if any("Tokyo-01" in p.get("hidden", []) for p in json.load(open(sys.argv[1]))) else 1)' "$index"
}
"${a11y[@]}" press "$app" 30 "push button" "Group, No groups" || fail "the provider's page has no grouping pill: $(dump)"
"${a11y[@]}" press "$app" 30 "radio button" "By exit location" || fail "the grouping sheet has no By exit location: $(dump)"
"${a11y[@]}" press "$app" 30 "push button" "Take these out of use" || fail "the group head has no tick: $(dump)"
within 30 tokyo_hidden || fail "the group's tick did not take Tokyo-01 out of use: $(cat "$index")"
"${a11y[@]}" press "$app" 30 "push button" "Bring these back into use" || fail "the list does not show Tokyo-01 out of use: $(dump)"
within 30 bash -c "! grep -q '\"hidden\"' '$index'" || fail "the group's tick did not bring Tokyo-01 back: $(cat "$index")"
"${a11y[@]}" wait "$app" 30 "push button" "Take these out of use" || fail "the list does not show Tokyo-01 back in use: $(dump)"
"${a11y[@]}" press "$app" 30 "push button" "Group, By exit location" || fail "the grouping pill does not name its choice"
"${a11y[@]}" press "$app" 30 "radio button" "No groups" || fail "the grouping sheet has no No groups: $(dump)"
"${a11y[@]}" wait "$app" 30 "push button" "Group, No groups" || fail "the grouping pill does not show No groups"
"${a11y[@]}" gone "$app" 30 "dialog" "Group" || fail "the grouping sheet stayed open after the pick"
key Escape
"${a11y[@]}" gone "$app" 30 "push button" "Back" || fail "Escape did not close the provider's page"
key Escape
"${a11y[@]}" wait "$app" 30 "page tab" "Control" selected || fail "Escape did not return to the home tab"
key Escape
"${a11y[@]}" wait "$app" 5 "page tab" "Control" selected || fail "a last Escape moved away from the home tab"

# Widening brings the desktop back with the same state: the activity search as typed, and the
# open routes cell as the routes page on its group.
"${a11y[@]}" press "$app" 30 "page tab" "Activity" || fail "the activity tab could not be shown"
type_in text "Filter connections" "example.org" || fail "the activity page has no search: $(dump)"
typed() { [ "$("${a11y[@]}" text "$app" 5 "text" "Filter connections")" = "example.org" ]; }
within 30 typed || fail "the search does not hold what was typed"
size 1060 760
"${a11y[@]}" wait "$app" 30 "page tab" "Routes" || fail "1060 px shows no desktop: $(dump)"
"${a11y[@]}" wait "$app" 30 "page tab" "Activity" selected || fail "the desktop does not show the activity page"
within 30 typed || fail "the desktop's search lost what was typed: $("${a11y[@]}" text "$app" 5 "text" "Filter connections")"
shot e2e-phone-widened-activity
size 390 844
"${a11y[@]}" press "$app" 30 "page tab" "Control" || fail "the home tab could not be shown after narrowing again"
"${a11y[@]}" press "$app" 30 "push button" "Route groups" || fail "the routes cell could not be opened a third time"
"${a11y[@]}" press "$app" 30 "push button" "Streaming" || fail "the group Streaming could not be opened in the cell"
"${a11y[@]}" wait "$app" 30 "push button" "Back to the groups" || fail "the cell did not show Streaming"
size 1060 760
# Widening keeps the home board with its routes cell open: the desktop board has a routes cell
# of its own, so the window does not move to the routes page.
"${a11y[@]}" wait "$app" 30 "page tab" "Proxy" selected || fail "widened with the routes cell open, the window left the home board: $(dump)"
shot e2e-phone-widened-routes
echo "1 passed, 0 failed"
