#!/usr/bin/env bash
# The routes page in the real window, pressed through the accessibility bus: the Routes tab
# shows the route groups; "＋ New" makes a group that is stored in settings.json and is still
# there after a restart; "Lock exit" stores the lock; "In order" on a group without an order
# list becomes an unapplied draft that "Apply" stores; the default group's "Test sites…" adds a
# site on a local address, stored under routeTargets. After a restart the group is listed;
# dragged by its grip above the first group it is stored earlier in the order; "Delete…" then
# "Delete" removes it from settings.json.
#
#   routes_e2e.sh ZOREL STANDIN A11Y_PY RENDER_DIR
set -euo pipefail
zorel=$1 standin=$2 a11y_py=$3 renders=$4
E2E_NAME="routes e2e"
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/lib.sh"
find_a11y_tools xvfb-run dbus-run-session gdbus xdotool
a11y=("$py" "$a11y_py")

if [ -z "${ZOREL_ROUTES_INSIDE:-}" ]; then
  export ZOREL_ROUTES_INSIDE=1
  exec dbus-run-session -- bash "$(dirname "$0")/../../e2e/xvfb.sh" bash "$0" "$@"
fi

tmp=$(mktemp -d)
zpid="" lpid=""
cleanup() {
  [ -n "$zpid" ] && kill -9 "$zpid" 2>/dev/null || true
  [ -n "$lpid" ] && kill "$lpid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/data" "$tmp/home" "$renders"
echo '{"language":"en"}' >"$tmp/data/settings.json"
export ZOREL_DATA_DIR="$tmp/data" KAVO_CORE="$standin" ZOREL_NO_PROBE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
chmod 700 "$tmp"
start_a11y_bus "$launcher"

start() {
  "$zorel" >>"$tmp/zorel.log" 2>&1 &
  zpid=$!
}
stop() {
  kill -TERM "$zpid"
  wait_for 30 bash -c "! kill -0 $zpid" || fail "zorel did not quit on SIGTERM"
  wait "$zpid" || true
  zpid=""
}
app=Zorel
stored() { "$py" - "$tmp/data/settings.json" "$@" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
groups = (s.get("routing") or {}).get("groups") or []
want = sys.argv[2]
for g in groups:
    if g.get("name") == "New group":
        pol = g.get("policy") or {}
        if want == "made" or (want == "locked" and g.get("locked")) or (want == "order" and pol.get("mode") == "order"):
            sys.exit(0)
sys.exit(1)
PY
}

start
"${a11y[@]}" press "$app" 60 "push button" "Add one later" || fail "the setup's skip button is not on the bus"
"${a11y[@]}" press "$app" 30 "page tab" "Routes" || fail "the Routes tab could not be pressed"
"${a11y[@]}" wait "$app" 30 "push button" "＋ New" || fail "the routes page shows no \"＋ New\""
"${a11y[@]}" dump "$app" >"$renders/a11y-routes.txt"
grep -qF "Route groups" "$renders/a11y-routes.txt" || fail "the group list is not named: $(cat "$renders/a11y-routes.txt")"
"${a11y[@]}" press "$app" 30 "push button" "＋ New" || fail "\"＋ New\" could not be pressed"
wait_for 30 stored made || fail "the new group was not stored: $(cat "$tmp/data/settings.json")"
"${a11y[@]}" press "$app" 30 "push button" "Lock exit" || fail "\"Lock exit\" could not be pressed"
wait_for 30 stored locked || fail "the lock was not stored: $(cat "$tmp/data/settings.json")"
# A new group opens on its rules tab; the strategy is on the other tab.
"${a11y[@]}" press "$app" 30 "page tab" "This group's strategy" || fail "the strategy tab could not be pressed"
"${a11y[@]}" press "$app" 30 "push button" "In order" || fail "\"In order\" could not be pressed"
"${a11y[@]}" wait "$app" 30 "push button" "Apply" || fail "no draft bar after \"In order\""
stored order && fail "the draft was stored before it was applied"
"${a11y[@]}" press "$app" 30 "push button" "Apply" || fail "\"Apply\" could not be pressed"
wait_for 30 stored order || fail "the applied order was not stored: $(cat "$tmp/data/settings.json")"

# A test site for the default group, typed into the test-sites dialog.
site_stored() { "$py" - "$tmp/data/settings.json" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
sites = (s.get("routeTargets") or {}).get("default") or []
sys.exit(0 if any("127.0.0.1:9/zorel-site" in (t.get("url") or t.get("URL") or "") for t in sites) else 1)
PY
}
"${a11y[@]}" press "$app" 30 "push button" "Other" || fail "the default group's row could not be pressed"
win=$(xdotool search --onlyvisible --name '^Zorel$' | head -1)
[ -n "$win" ] || fail "no Zorel window to type into"
# The Test menu is a pop-up that takes the keyboard: End goes to its last entry, "Test sites…".
opened=""
for _ in 1 2 3; do
  "${a11y[@]}" press "$app" 30 "push button" "Test" || fail "the Test menu could not be opened"
  sleep 0.5
  xdotool key --clearmodifiers End Return
  if "${a11y[@]}" wait "$app" 10 "push button" "Add"; then opened=1; break; fi
done
[ -n "$opened" ] || fail "the test-sites dialog did not open from the Test menu"
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool type --delay 20 "http://127.0.0.1:9/zorel-site"
xdotool key Return
wait_for 30 site_stored || fail "the typed site was not stored: $(cat "$tmp/data/settings.json")"
"${a11y[@]}" press "$app" 30 "push button" "Done" || fail "\"Done\" could not be pressed"
stop

# After a restart the group is still listed.
start
if ! "${a11y[@]}" wait "$app" 20 "page tab" "Routes"; then
  "${a11y[@]}" press "$app" 40 "push button" "Add one later" || fail "neither the tabs nor the setup showed after the restart"
fi
"${a11y[@]}" press "$app" 60 "page tab" "Routes" || fail "the Routes tab could not be pressed after the restart"
"${a11y[@]}" wait "$app" 30 "push button" "New group" || fail "the new group is not listed after the restart"

# Dragging the group by its grip onto the top half of the first group's row puts it first.
place_of() { "$py" - "$tmp/data/settings.json" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
groups = (s.get("routing") or {}).get("groups") or []
names = [g.get("name") for g in groups if g.get("id") != "default"]
print(names.index("New group") if "New group" in names else -1)
PY
}
before=$(place_of)
[ "$before" -gt 0 ] || fail "the new group is first already: $(cat "$tmp/data/settings.json")"
first=$("$py" - "$tmp/data/settings.json" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
groups = [g for g in ((s.get("routing") or {}).get("groups") or []) if g.get("id") != "default"]
print(groups[0].get("name") or "")
PY
)
[ -n "$first" ] || first=Block
read -r gx gy gw gh < <("${a11y[@]}" where "$app" 30 "push button" "New group") || fail "no box for the new group's row"
read -r tx ty tw th < <("${a11y[@]}" where "$app" 30 "push button" "$first") || fail "no box for the row of $first"
: "$gw" "$tw" "$th"
xdotool mousemove --sync $((gx + 8)) $((gy + gh / 2)) mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove --sync $((gx + 8)) $((gy + gh / 2 + (ty + 4 - gy - gh / 2) * step / 8))
  sleep 0.05
done
xdotool mouseup 1
moved() { [ "$(place_of)" -lt "$before" ]; }
wait_for 30 moved || fail "the dragged group did not move up (was $before): $(cat "$tmp/data/settings.json")"

# Deleting the group hands its services to the group the dialog offers and removes it.
gone() { ! stored made; }
"${a11y[@]}" press "$app" 30 "push button" "New group" || fail "the new group's row could not be pressed"
"${a11y[@]}" press "$app" 30 "push button" "Delete…" || fail "\"Delete…\" could not be pressed"
"${a11y[@]}" press "$app" 30 "push button" "Delete" || fail "the delete dialog's \"Delete\" could not be pressed"
wait_for 30 gone || fail "the deleted group is still stored: $(cat "$tmp/data/settings.json")"
"${a11y[@]}" gone "$app" 30 "push button" "New group" || fail "the deleted group is still listed"
stop
