#!/usr/bin/env bash
# The routes page in the real window, pressed through the accessibility bus: the Routes tab
# shows the route groups; "＋ New" makes a group that is stored in settings.json and is still
# there after a restart; "Exit lock" in the group's "More" menu stores the lock; "In order" on a group without an order
# list becomes an unapplied draft that "Apply" stores; the default group's "Test sites…" adds a
# site on a local address, stored under routeTargets. After a restart the group is listed;
# dragged by its grip above the first group it is stored earlier in the order; "More" → "Delete group" then
# "Delete" removes it from settings.json. With a file provider of three nodes and a loopback
# server as test site and download file: "Test all" tests their delays there, and Downloads →
# Start downloads through the planned nodes, each cut at the plan's cap. Under an imported
# configuration (a provider whose file is a whole configuration, one select group of 1,000
# members) a member picked in the window becomes the core's selection.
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
zpid="" lpid="" spid=""
cleanup() {
  [ -n "$zpid" ] && kill -9 "$zpid" 2>/dev/null || true
  [ -n "$lpid" ] && kill "$lpid" 2>/dev/null || true
  [ -n "$spid" ] && kill "$spid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/data" "$tmp/home" "$renders"
# The test sites and the download file: a loopback server that answers /ping with 204 and
# streams /down?bytes=N, noting how many bytes each download really sent. Every group with
# built-in test sites gets the loopback one, so no delay test leaves the machine.
cat >"$tmp/server.py" <<'PY'
import http.server, socket, sys, threading, urllib.parse
log = open(sys.argv[2], "a", buffering=1)
lock = threading.Lock()
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a):
        pass
    def do_GET(self):
        u = urllib.parse.urlparse(self.path)
        if u.path == "/ping":
            self.send_response(204)
            self.send_header("Content-Length", "0")
            self.end_headers()
            with lock:
                log.write("ping\n")
            return
        if u.path != "/down":
            self.send_error(404)
            return
        want = int(urllib.parse.parse_qs(u.query).get("bytes", ["0"])[0])
        self.send_response(200)
        self.send_header("Content-Length", str(want))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        chunk, sent = b"\0" * 65536, 0
        try:
            while sent < want:
                n = min(len(chunk), want - sent)
                self.wfile.write(chunk[:n])
                sent += n
        except OSError:
            pass
        with lock:
            log.write(f"down {sent} {want}\n")
        self.close_connection = True
class S(http.server.ThreadingHTTPServer):
    daemon_threads = True
    def server_bind(self):
        # A small send buffer keeps what the kernel holds for a reader that stopped small.
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 65536)
        super().server_bind()
S(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
PY
port=$("$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$py" "$tmp/server.py" "$port" "$tmp/served.log" >"$tmp/server.out" 2>&1 &
spid=$!
site="http://127.0.0.1:$port/ping"
# Larger than a node's cap (50 MiB): the download test has to stop each download itself.
file_bytes=$((80 * 1024 * 1024))
cat >"$tmp/data/settings.json" <<JSON
{"language":"en","testUrl":"$site","downloadUrl":"http://127.0.0.1:$port/down?bytes=$file_bytes",
 "routeTargets":{"default":[{"name":"Local","url":"$site"}],"ai":[{"name":"Local","url":"$site"}],
  "media":[{"name":"Local","url":"$site"}],"dev":[{"name":"Local","url":"$site"}]}}
JSON
export STANDIN_TRACE="$tmp/core-trace.log"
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
  wait "$zpid" || fail "zorel exited $? on SIGTERM"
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
# The group's More menu is a pop-up that takes the keyboard: its first entry is "Exit lock".
for _ in 1 2 3; do
  "${a11y[@]}" press "$app" 30 "push button" "More" || fail "the group's \"More\" could not be pressed"
  sleep 0.5
  xdotool key --clearmodifiers Home Return
  # The first lock asks first: the lock dialog's "Lock" confirms it.
  "${a11y[@]}" press "$app" 10 "push button" "Lock" >/dev/null 2>&1 || true
  if wait_for 10 stored locked; then break; fi
done
wait_for 30 stored locked || fail "the lock was not stored: $(cat "$tmp/data/settings.json")"
# A new group opens on its rules tab; the strategy is on the other tab.
"${a11y[@]}" press "$app" 30 "page tab" "This group's strategy" || fail "the strategy tab could not be pressed"
"${a11y[@]}" press "$app" 30 "radio button" "In order" || fail "\"In order\" could not be pressed"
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
# No node serves the default group yet: its other site still stands in the picker, untested.
"${a11y[@]}" wait "$app" 30 "label" "Through this node" || fail "the picker shows no test sites for a group without a node"
"${a11y[@]}" dump "$app" >"$renders/a11y-routes-sites.txt"
grep -qP "label\t—\t" "$renders/a11y-routes-sites.txt" || fail "the untested site shows no \"—\": $(grep -A3 'Through this node' "$renders/a11y-routes-sites.txt")"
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
# The last entry of the group's More menu opens the delete dialog.
opened=""
for _ in 1 2 3; do
  "${a11y[@]}" press "$app" 30 "push button" "More" || fail "the group's \"More\" could not be pressed"
  sleep 0.5
  xdotool key --clearmodifiers End Return
  if "${a11y[@]}" wait "$app" 10 "push button" "Delete"; then opened=1; break; fi
done
[ -n "$opened" ] || fail "the delete dialog did not open from the group's More menu"
"${a11y[@]}" press "$app" 30 "push button" "Delete" || fail "the delete dialog's \"Delete\" could not be pressed"
wait_for 30 gone || fail "the deleted group is still stored: $(cat "$tmp/data/settings.json")"
"${a11y[@]}" gone "$app" 30 "push button" "New group" || fail "the deleted group is still listed"

# ---- delay and download tests through three nodes of a file provider ----
cat >"$tmp/nodes.yaml" <<'YAML'
proxies:
  - {name: "Tokyo 01", type: socks5, server: 127.0.0.1, port: 1}
  - {name: "Frankfurt 02", type: socks5, server: 127.0.0.1, port: 2}
  - {name: "Dallas 03", type: socks5, server: 127.0.0.1, port: 3}
YAML
"$zorel" providers add "$tmp/nodes.yaml" >"$tmp/add.log" 2>&1 || fail "the provider was not added: $(cat "$tmp/add.log")"
"${a11y[@]}" press "$app" 30 "push button" "Other" || fail "the default group's row could not be pressed"
"${a11y[@]}" press "$app" 10 "page tab" "This group's strategy" || true
"${a11y[@]}" wait "$app" 60 "push button" "Test" || fail "the default group's node list has no Test menu: $("${a11y[@]}" dump "$app")"
pings() { grep -c '^ping' "$tmp/served.log" 2>/dev/null || true; }
before_pings=$(pings)
"${a11y[@]}" menu "$app" 30 "push button" "Test" "Test all" || fail "\"Test all\" could not be chosen in the Test menu"
tested() { [ "$(pings)" -ge $((before_pings + 3)) ]; }
wait_for 60 tested || fail "Test all did not test the three nodes on the loopback site: $(cat "$tmp/served.log")"
# Downloads opens the plan once the delays are in; Start runs it.
planned=""
for _ in $(seq 1 20); do
  "${a11y[@]}" menu "$app" 30 "push button" "Test" "Downloads" || fail "\"Downloads\" could not be chosen in the Test menu"
  if "${a11y[@]}" wait "$app" 5 "push button" "Start"; then planned=1; break; fi
  "${a11y[@]}" press "$app" 10 "push button" "Close" || true
  sleep 0.5
done
[ -n "$planned" ] || fail "the download plan never listed a node: $("${a11y[@]}" dump "$app")"
"${a11y[@]}" dump "$app" >"$renders/a11y-routes-downloads.txt"
"${a11y[@]}" press "$app" 30 "push button" "Start" || fail "\"Start\" could not be pressed"
downs() { grep -c '^down' "$tmp/served.log" 2>/dev/null || true; }
all_down() { [ "$(downs)" -ge 3 ]; }
wait_for 120 all_down || fail "the download test did not fetch through the three nodes: $(cat "$tmp/served.log")"
# Each download was cut at the 50 MiB cap, never run to the file's end. What the server got
# rid of is the cap plus what the kernel buffers between it and the stopped reader held (the
# server's 64 KiB send buffer and the core's receive buffer: a few MiB at most).
"$py" - "$tmp/served.log" "$file_bytes" <<'PY' || fail "the download test took more than its plan: $(cat "$tmp/served.log")"
import sys
cap, slack = 50 * 1024 * 1024, 8 * 1024 * 1024
file_bytes = int(sys.argv[2])
downs = [int(l.split()[1]) for l in open(sys.argv[1]) if l.startswith("down ")]
total = sum(downs)
print(f"routes e2e: {len(downs)} downloads, {total} bytes sent", file=sys.stderr)
bad = [d for d in downs if d >= file_bytes or d > cap + slack]
sys.exit(1 if bad or total > len(downs) * (cap + slack) or len(downs) > 6 else 0)
PY
"${a11y[@]}" press "$app" 10 "push button" "Close" 2>/dev/null || true
echo "routes e2e: delays and downloads tested" >&2

# ---- an imported configuration: its select group's member picked in the window ----
"$py" - "$tmp/whole.yaml" <<'PY'
import sys
names = [f"Member {i:04d}" for i in range(1000)]
with open(sys.argv[1], "w") as f:
    f.write("proxies:\n")
    for n in ["Tokyo 01", "Frankfurt 02", "Dallas 03"] + names:
        f.write(f'  - {{name: "{n}", type: socks5, server: 127.0.0.1, port: 1}}\n')
    f.write("proxy-groups:\n")
    f.write('  - {name: "Pick", type: select, proxies: ["Tokyo 01", "Frankfurt 02", "Inner"]}\n')
    f.write('  - {name: "Fast", type: url-test, proxies: ["Tokyo 01", "Dallas 03"], url: "http://127.0.0.1:1/ping", interval: 86400}\n')
    f.write('  - {name: "Backup", type: fallback, proxies: ["Dallas 03", "Tokyo 01"], url: "http://127.0.0.1:1/ping", interval: 86400}\n')
    f.write('  - {name: "Inner", type: select, proxies: ["Dallas 03", "Tokyo 01"]}\n')
    f.write('  - {name: "Many", type: select, proxies: [' + ", ".join(f'"{n}"' for n in names) + "]}\n")
    f.write("rules:\n  - DOMAIN-SUFFIX,example.org,Pick\n  - DOMAIN-SUFFIX,example.net,Many\n  - MATCH,Fast\n")
PY
"$zorel" providers add "$tmp/whole.yaml" >"$tmp/add2.log" 2>&1 || fail "the configuration was not added: $(cat "$tmp/add2.log")"
echo "routes e2e: the configuration is added" >&2
"$zorel" providers --json >"$tmp/providers.json" 2>&1 || fail "the providers could not be listed: $(cat "$tmp/providers.json")"
stop
prov=$("$py" - "$tmp/providers.json" <<'PY'
import json, sys
j = json.load(open(sys.argv[1]))
items = j if isinstance(j, list) else (j.get("providers") or [])
for p in items:
    if "whole" in json.dumps(p):
        print(p.get("id") or p.get("ID"))
        sys.exit(0)
sys.exit(1)
PY
) || fail "the configuration's provider is not listed: $(cat "$tmp/providers.json")"
"$py" - "$tmp/data/settings.json" "$prov" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
s["importedRouting"] = sys.argv[2]
json.dump(s, open(sys.argv[1], "w"), indent=2)
PY
start
if ! "${a11y[@]}" wait "$app" 20 "page tab" "Routes"; then
  "${a11y[@]}" press "$app" 40 "push button" "Add one later" || fail "neither the tabs nor the setup showed after the restart"
fi
echo "routes e2e: restarted on the imported configuration" >&2
"${a11y[@]}" press "$app" 60 "page tab" "Routes" || fail "the Routes tab could not be pressed under the imported configuration"
"${a11y[@]}" press "$app" 60 "push button" "Pick" || fail "the imported select group is not listed: $("${a11y[@]}" dump "$app")"
member=""
for _ in $(seq 1 100); do
  "${a11y[@]}" dump "$app" >"$renders/a11y-routes-imported.txt"
  member=$(grep -oP "^ *push button\tFrankfurt 02[^\t]*" "$renders/a11y-routes-imported.txt" | head -1 | sed 's/^ *push button\t//' || true)
  [ -n "$member" ] && break
  sleep 0.2
done
[ -n "$member" ] || fail "the select group's members are not listed: $(cat "$renders/a11y-routes-imported.txt")"
"${a11y[@]}" press "$app" 30 "push button" "$member" || fail "the member $member could not be pressed"
selected() { "$zorel" routes --json 2>/dev/null | "$py" -c '
import json, sys
j = json.load(sys.stdin)
gs = ((j.get("imported") or {}).get("groups")) or []
sys.exit(0 if any(g.get("name") == "Pick" and "Frankfurt 02" in (g.get("now") or "") for g in gs) else 1)
'; }
asked() { grep -q "PUT /proxies/Pick" "$tmp/core-trace.log"; }
wait_for 60 asked || fail "the core was not asked to select: $(tail -20 "$tmp/core-trace.log")"
wait_for 60 selected || fail "the core did not select Frankfurt 02 in Pick: $("$zorel" routes --json 2>&1 | head -c 3000)"
# The 1,000-member group lists its members (a virtual list: only the rows in view are built).
"${a11y[@]}" press "$app" 30 "push button" "Many" || fail "the 1,000-member group is not listed"
many() { "${a11y[@]}" dump "$app" | grep -qP "^ *push button\tMember 0\d{3}"; }
wait_for 30 many || fail "the 1,000-member group shows no member rows: $("${a11y[@]}" dump "$app")"
echo "routes e2e: an imported member was selected" >&2
stop
