#!/usr/bin/env bash
# A route group's rules in the real window, driven through the accessibility bus and typed
# with xdotool: a new group's rules tab makes a service, renames it, adds "*.example.org" with
# Enter (stored, and written into the core's configuration), Escape leaves the service page,
# the address tester's answer opens the group and the service again, and the rule is deleted
# through its dialog. Then through popup menus: the kind picker makes a keyword rule, the edit
# dialog's group menu moves it to another group, the service's "Move to" submenu moves the
# service; and a rule set served on a loopback address is imported as a service.
#
#   rules_e2e.sh ZOREL STANDIN A11Y_PY RENDER_DIR
set -euo pipefail
zorel=$1 standin=$2 a11y_py=$3 renders=$4
E2E_NAME="rules e2e"
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/lib.sh"
find_a11y_tools xvfb-run dbus-run-session gdbus xdotool
a11y=("$py" "$a11y_py")

if [ -z "${ZOREL_RULES_INSIDE:-}" ]; then
  export ZOREL_RULES_INSIDE=1
  exec dbus-run-session -- bash "$(dirname "$0")/../../e2e/xvfb.sh" bash "$0" "$@"
fi

tmp=$(mktemp -d)
zpid="" lpid="" wpid=""
cleanup() {
  stop_own -9 "$zpid"
  stop_own -TERM "$wpid" "$lpid"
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

"$zorel" >>"$tmp/zorel.log" 2>&1 &
zpid=$!
app=Zorel

stored() { "$py" - "$tmp/data/settings.json" "$@" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
want = sys.argv[2]
services = (s.get("routing") or {}).get("services") or []
rules = s.get("rules") or []
if want == "service":
    sys.exit(0 if any(x.get("custom") and x.get("name") == "New service" for x in services) else 1)
if want == "renamed":
    sys.exit(0 if any(x.get("name") == "Work" for x in services) else 1)
if want == "rule":
    sys.exit(0 if any(r.get("value") == "example.org" and r.get("kind") == "suffix" for r in rules) else 1)
if want == "norule":
    sys.exit(1 if any(r.get("value") == "example.org" for r in rules) else 0)
if want == "keyword":
    sys.exit(0 if any(r.get("value") == "shopping" and r.get("kind") == "keyword" for r in rules) else 1)
if want == "moved":
    sys.exit(0 if any(r.get("value") == "shopping" and r.get("route") == sys.argv[3] for r in rules) else 1)
if want == "svcmoved":
    sys.exit(0 if any(x.get("name") == "Work" and x.get("group") == sys.argv[3] for x in services) else 1)
if want == "imported":
    sys.exit(0 if any((x.get("source") or "").endswith("/ads.list") for x in services) else 1)
sys.exit(2)
PY
}
in_core() { grep -rqs "DOMAIN-SUFFIX,example.org" --include=config.yaml "$tmp/data"; }
win() { xdotool search --onlyvisible --name '^Zorel$' | head -1; }
typed() {
  xdotool windowfocus --sync "$(win)" 2>/dev/null || true
  xdotool type --delay 15 "$1"
}

"${a11y[@]}" press "$app" 60 "push button" "Add one later" || fail "the setup's skip button is not on the bus"
"${a11y[@]}" press "$app" 30 "page tab" "Routes" || fail "the Routes tab could not be pressed"
"${a11y[@]}" press "$app" 30 "push button" "＋ New" || fail "\"＋ New\" could not be pressed"
"${a11y[@]}" press "$app" 30 "push button" "＋ New service" || fail "the new group's rules tab has no \"＋ New service\""
wait_for 30 stored service || fail "the new service was not stored: $(cat "$tmp/data/settings.json")"
"${a11y[@]}" wait "$app" 30 "push button" "Back to group rules" || fail "the service page did not open"

# Rename the service in its name editor.
"${a11y[@]}" press "$app" 30 "text" "Service name" || fail "no service name editor"
xdotool key --clearmodifiers ctrl+a
typed "Work"
wait_for 30 stored renamed || fail "the service was not renamed: $(cat "$tmp/data/settings.json")"

# A rule typed and entered: stored, shown, and in the core's rules.
"${a11y[@]}" press "$app" 30 "text" "New rule" || fail "no rule field"
typed "*.example.org"
xdotool key --clearmodifiers Return
wait_for 30 stored rule || fail "the rule was not stored: $(cat "$tmp/data/settings.json")"
wait_for 30 in_core || fail "the core's configuration lacks the rule"
"${a11y[@]}" wait "$app" 30 "push button" "Edit rule *.example.org" || fail "the rule's row does not show"
"${a11y[@]}" dump "$app" >"$renders/a11y-rules-service.txt"

# Escape leaves the service page (the first Escape takes the keyboard out of the rule field).
xdotool windowfocus --sync "$(win)" 2>/dev/null || true
xdotool key --clearmodifiers Escape
sleep 0.3
xdotool key --clearmodifiers Escape
"${a11y[@]}" gone "$app" 30 "push button" "Back to group rules" || fail "Escape did not leave the service page"

# The tester's answer opens the group and its service.
"${a11y[@]}" press "$app" 30 "text" "Address to test" || fail "no address tester"
typed "www.example.org"
see=""
for _ in $(seq 1 100); do
  see=$("${a11y[@]}" dump "$app" | grep -o "View New group: [^	]*" | head -1 || true)
  [ -n "$see" ] && break
  sleep 0.2
done
[ -n "$see" ] || fail "the tester gave no answer for the group: $("${a11y[@]}" dump "$app")"
"${a11y[@]}" press "$app" 30 "push button" "$see" || fail "the tester's answer could not be pressed"
"${a11y[@]}" wait "$app" 30 "push button" "Back to group rules" || fail "the answer did not open the service"

# Delete the rule through its dialog.
"${a11y[@]}" press "$app" 30 "push button" "Delete rule *.example.org" || fail "no delete button on the rule"
"${a11y[@]}" press "$app" 30 "push button" "Delete rule" || fail "the delete dialog did not open"
wait_for 30 stored norule || fail "the rule was not deleted: $(cat "$tmp/data/settings.json")"

# Popup menus: the window lists them on the bus only through their focus events, which
# a11y.py's "menu" follows as a screen reader does.
group_id() { "$zorel" routes --json | "$py" -c '
import json, sys
j = json.load(sys.stdin)
rs = j.get("routes", j) if isinstance(j, dict) else j
print(next((r.get("id") or r.get("ID")) for r in rs if (r.get("name") or r.get("Name")) == sys.argv[1]))
' "$1"; }
ai=$(group_id AI) || fail "no AI group: $("$zorel" routes --json 2>&1)"
streaming=$(group_id Streaming) || fail "no Streaming group: $("$zorel" routes --json 2>&1)"
# The kind picker: "Keyword" makes the next typed rule a keyword rule.
"${a11y[@]}" menu "$app" 30 "push button" "Match" "Keyword" || fail "the kind picker did not offer \"Keyword\""
"${a11y[@]}" press "$app" 30 "text" "New rule" || fail "no rule field after the kind picker"
typed "shopping"
xdotool key --clearmodifiers Return
wait_for 30 stored keyword || fail "the keyword rule was not stored: $(cat "$tmp/data/settings.json")"
# The edit dialog's group menu moves the rule to AI.
"${a11y[@]}" press "$app" 30 "push button" "Edit rule shopping" || fail "the keyword rule has no Edit"
"${a11y[@]}" menu "$app" 30 "push button" "Route group" "AI" || fail "the edit dialog's group menu did not offer AI"
"${a11y[@]}" press "$app" 30 "push button" "Save" || fail "the edit dialog has no Save"
wait_for 30 stored moved "$ai" || fail "the rule was not moved to AI ($ai): $(cat "$tmp/data/settings.json")"
# The service's menu: "Move to" opens a submenu of groups.
"${a11y[@]}" menu "$app" 30 "push button" "Service actions" "Move to" "Streaming" ||
  fail "the service could not be moved through its menu"
wait_for 30 stored svcmoved "$streaming" || fail "the service was not moved to Streaming: $(cat "$tmp/data/settings.json")"

# A rule set from a loopback server, imported as a service of the group.
mkdir -p "$tmp/www"
printf 'DOMAIN-SUFFIX,ads.example\nDOMAIN,tracker.example\n' >"$tmp/www/ads.list"
port=$("$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$py" -m http.server --bind 127.0.0.1 --directory "$tmp/www" "$port" >"$tmp/www.log" 2>&1 &
wpid=$!
wait_for 30 "$py" -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/ads.list')" ||
  fail "the rule-set server did not start: $(cat "$tmp/www.log")"
if "${a11y[@]}" wait "$app" 3 "push button" "Back to group rules"; then
  "${a11y[@]}" press "$app" 30 "push button" "Back to group rules" || fail "could not leave the service page"
fi
"${a11y[@]}" press "$app" 30 "push button" "＋ Import rule set" || fail "no \"＋ Import rule set\" on the group's rules"
"${a11y[@]}" press "$app" 30 "text" "Rule set source" || fail "the import form has no source field"
typed "http://127.0.0.1:$port/ads.list"
checked() { "${a11y[@]}" dump "$app" | grep -q "from 127.0.0.1:$port"; }
wait_for 30 checked || fail "the rule set was not checked: $("${a11y[@]}" dump "$app")"
"${a11y[@]}" press "$app" 30 "push button" "Import" || fail "the import form has no Import"
wait_for 30 stored imported || fail "the rule set was not imported: $(cat "$tmp/data/settings.json")"
"${a11y[@]}" dump "$app" >"$renders/a11y-rules-imported.txt"

# The activity page's connection bar holds the address tester the routes screen lends it.
"${a11y[@]}" press "$app" 30 "page tab" "Activity" || fail "the Activity tab could not be pressed"
"${a11y[@]}" wait "$app" 30 "text" "Address to test" || fail "the activity page shows no address tester: $("${a11y[@]}" dump "$app")"
"${a11y[@]}" dump "$app" >"$renders/a11y-activity-tester.txt"

kill -TERM "$zpid"
wait_for 30 bash -c "! kill -0 $zpid" || fail "zorel did not quit on SIGTERM"
wait "$zpid" || fail "zorel exited $? on SIGTERM"
zpid=""
