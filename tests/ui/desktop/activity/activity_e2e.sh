#!/usr/bin/env bash
# The activity screen in the real window on the stand-in core, read and pressed through the
# accessibility bus: a request held open through the core's mixed port shows as an active row
# with a rate; typing host: and choosing the suggestion makes a chip; opening the row shows its
# detail and Close ends the request; a row's × ends another, which then reads closed; Close all
# closes on its second click; the log tab lists the core's [TCP] lines and exports them to a
# typed path, readable by its owner only; while paused a new connection does not show until
# Resume.
#
#   activity_e2e.sh ZOREL STANDIN RENDER_DIR
set -euo pipefail
zorel=$1 standin=$2 renders=$3
here=$(cd "$(dirname "$0")" && pwd)
E2E_NAME="activity e2e"
# shellcheck source=/dev/null
source "$here/../../e2e/lib.sh"
find_a11y_tools xvfb-run dbus-run-session gdbus xdotool curl
a11y=("$py" "$here/../../e2e/a11y.py")

if [ -z "${ZOREL_ACTIVITY_INSIDE:-}" ]; then
  export ZOREL_ACTIVITY_INSIDE=1
  exec dbus-run-session -- bash "$(dirname "$0")/../../e2e/xvfb.sh" bash "$0" "$@"
fi

tmp=$(mktemp -d)
zpid="" lpid="" hpid="" hpid2="" cpids=()
cleanup() {
  stop_own -TERM "${cpids[@]}"
  stop_own -TERM "$hpid"
  stop_own -TERM "$hpid2"
  stop_own -9 "$zpid"
  stop_own -TERM "$lpid"
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/data" "$tmp/home" "$renders"
free_port() { "$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
mixed=$(free_port)
web=$(free_port)
web2=$(free_port)
while [[ "$web2" == "$web"* || "$web" == "$web2"* ]]; do web2=$(free_port); done  # names found by part
echo "{\"language\":\"en\",\"mixedPort\":$mixed}" >"$tmp/data/settings.json"
export ZOREL_DATA_DIR="$tmp/data" KAVO_CORE="$standin" ZOREL_NO_PROBE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
chmod 700 "$tmp"

# A loopback server that holds each answer open: it sends its head, then 512 bytes four
# times a second, so a held connection has a rate the window can show.
cat >"$tmp/hold.py" <<'EOF'
import http.server, socketserver, sys, time
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", "10000000")
        self.end_headers()
        try:
            for _ in range(4 * 600):
                self.wfile.write(b"x" * 512)
                self.wfile.flush()
                time.sleep(0.25)
        except Exception:
            pass
    def log_message(self, *a):
        pass
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
S(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
EOF
"$py" "$tmp/hold.py" "$web" >"$tmp/hold.log" 2>&1 &
hpid=$!
# A second one, so the row closed by its × has a target of its own.
"$py" "$tmp/hold.py" "$web2" >"$tmp/hold2.log" 2>&1 &
hpid2=$!

# Items by part of their name, and the keyboard's focus given to one.
cat >"$tmp/find.py" <<'EOF'
import re, sys, time, pyatspi
sys.path.insert(0, sys.argv[1])
import a11y
cmd, app, secs, role, part = sys.argv[2], sys.argv[3], float(sys.argv[4]), sys.argv[5], sys.argv[6]
exact = cmd.endswith("-exact-last")
def under(acc, depth=0):
    # The items inside one: a row's cells and its close button.
    out = []
    if depth > 6:
        return out
    try:
        kids = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return out
    for k in kids:
        if k is None:
            continue
        try:
            out.append((k.getRoleName(), k.name or "", k))
        except Exception:
            continue
        out += under(k, depth + 1)
    return out
def rate_of(name):
    # "2.00 KB/s" or "512 B/s": the number when it is a rate above nothing.
    m = re.fullmatch(r"(\d+(?:\.\d+)?) [KMGT]?B/s", name)
    return float(m.group(1)) if m else 0.0
def look():
    got = [it for it in a11y.items(app) if it[1] == role and (it[2] == part if exact else part in it[2])]
    if cmd == "rate":  # a row whose rate cell shows bytes moving
        got = [it for it in got if any(rate_of(n) > 0 for _, n, _ in under(it[4]))]
    if cmd == "press-x":  # the row's own close button
        got = [(0, r, n, [], k) for it in got for r, n, k in under(it[4]) if r == "push button"]
    if cmd == "ended":  # a row that no longer shows its own close button
        def shown(k):
            try:
                return k.getState().contains(pyatspi.STATE_SHOWING)
            except Exception:
                return False
        got = [it for it in got if not any(r == "push button" and shown(k) for r, _, k in under(it[4]))]
    return got
# A live row or its detail can be rebuilt between the lookup and the action, and the object
# found is then gone from the bus: look again until the action lands or the time is up.
end = time.monotonic() + secs
while True:
    got = a11y.until(max(0.5, end - time.monotonic()), look)
    if not got:
        sys.exit(1)
    acc = got[-1][4] if exact else got[0][4]
    try:
        if cmd == "focus":
            acc.queryComponent().grabFocus()
        elif cmd.startswith("press"):
            acc.queryAction().doAction(0)
        break
    except Exception:
        if time.monotonic() > end:
            raise
        time.sleep(0.2)
EOF
find_item() { "$py" "$tmp/find.py" "$here/../../e2e" "$@"; }

start_a11y_bus "$launcher"
"$zorel" >"$tmp/zorel.log" 2>&1 &
zpid=$!
app=Zorel
"${a11y[@]}" press "$app" 60 "push button" "Add one later" || fail "the setup could not be skipped"
"${a11y[@]}" press "$app" 30 "page tab" "Activity" || fail "the activity page could not be opened"
"${a11y[@]}" wait "$app" 30 "push button" "Connections" || fail "the activity page did not open"
win=$(xdotool search --onlyvisible --name '^Zorel$' | head -1)
[ -n "$win" ] || fail "no visible window"
xdotool windowfocus --sync "$win" 2>/dev/null || true

hold() {
  curl -s -o /dev/null --max-time 120 -x "http://127.0.0.1:$mixed" "http://127.0.0.1:${2:-$web}/$1" &
  cpids+=($!)
}
row_shown() { "${a11y[@]}" dump "$app" | grep -F "127.0.0.1:$web" >/dev/null; }

# A held request shows as an active row with a rate.
port_open() { "$py" -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$mixed"; }
wait_for 60 port_open || fail "the core's mixed port $mixed does not answer"
hold one
c1=${cpids[-1]}
wait_for 30 row_shown || fail "the held request shows no row: $("${a11y[@]}" dump "$app")"
"${a11y[@]}" wait "$app" 10 "radio button" "Active 1" || fail "the status segments do not count it"
find_item rate "$app" 30 "table row" "127.0.0.1:$web" ||
  fail "the held request's row shows no rate: $("${a11y[@]}" dump "$app" | grep -F -A14 "127.0.0.1:$web")"

# host: and the suggestion make a chip.
find_item focus "$app" 20 "text" "Filter connections" || fail "the filter input is not on the bus"
xdotool type --delay 40 "host:127.0"
sleep 0.3
xdotool key Down Down Return
"${a11y[@]}" wait "$app" 20 "push button" "Host 127.0.0.1" || fail "choosing the suggestion made no chip: $("${a11y[@]}" dump "$app")"

# The row opens its detail; Close there ends the request.
find_item press "$app" 20 "table row" "127.0.0.1:$web" || fail "the row could not be opened: $("${a11y[@]}" dump "$app" | grep -F -B3 -A3 "127.0.0.1")"
"${a11y[@]}" wait "$app" 20 "push button" "Copy domain" || fail "the row shows no detail"
"${a11y[@]}" dump "$app" >"$renders/a11y-activity-detail.txt"
# The last "Close" on the bus is the detail's (the first is the window's own).
find_item press-exact-last "$app" 20 "push button" "Close" || fail "Close could not be pressed"
wait_for 30 bash -c "! kill -0 $c1" || fail "curl still runs after Close"

# The row's own × closes a connection too: curl sees the end, and with every status listed
# the row is still there, no longer offering its ×.
"${a11y[@]}" press "$app" 20 "push button" "Clear filter" || fail "Clear filter could not be pressed"
hold x "$web2"
cx=${cpids[-1]}
find_item wait "$app" 30 "table row" "127.0.0.1:$web2" || fail "the request to the second server shows no row: $("${a11y[@]}" dump "$app")"
find_item press "$app" 20 "radio button" "All " || fail "the All segment could not be pressed"
find_item press-x "$app" 20 "table row" "127.0.0.1:$web2" || fail "the row's × could not be pressed"
wait_for 30 bash -c "! kill -0 $cx" || fail "curl still runs after the row's ×"
find_item ended "$app" 30 "table row" "127.0.0.1:$web2" ||
  fail "the row does not read closed: $("${a11y[@]}" dump "$app" | grep -F "127.0.0.1:$web2")"
find_item press "$app" 20 "radio button" "Active " || fail "the Active segment could not be pressed"

# Close all: armed by the first click, closing on the second.
hold two
c2=${cpids[-1]}
"${a11y[@]}" wait "$app" 30 "radio button" "Active 1" || fail "the second request shows no live row"
"${a11y[@]}" wait "$app" 30 "push button" "Close all" || fail "Close all is not offered"
# The arming lasts 3 seconds; on a loaded machine the bus may take longer between the clicks,
# so the pair is tried once more when the first pair came too late.
closed=""
for _ in 1 2; do
  "${a11y[@]}" press "$app" 20 "push button" "Close all" || fail "Close all could not be pressed"
  find_item press "$app" 10 "push button" "Click again" || fail "Close all did not arm"
  if wait_for 15 bash -c "! kill -0 $c2"; then closed=1; break; fi
done
[ -n "$closed" ] || fail "curl still runs after Close all: $("${a11y[@]}" dump "$app" | grep -F "Close")"

# The log lists the core's [TCP] lines and exports them.
"${a11y[@]}" press "$app" 20 "push button" "Log" || fail "the log tab could not be opened"
tcp_shown() { "${a11y[@]}" dump "$app" | grep -F "[TCP]" >/dev/null; }
wait_for 30 tcp_shown || fail "the log shows no [TCP] line: $("${a11y[@]}" dump "$app")"
find_item press "$app" 20 "push button" "Export these" || fail "the export could not be pressed"
"${a11y[@]}" wait "$app" 20 "dialog" "Export log" || "${a11y[@]}" wait "$app" 5 "file chooser" "*" ||
  fail "no save dialog: $("${a11y[@]}" dump "$app")"
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 20 "$tmp/exported.log"
xdotool key Return
wait_for 30 test -s "$tmp/exported.log" || fail "nothing was exported"
grep -qF "[TCP]" "$tmp/exported.log" || fail "the export holds no [TCP] line: $(head -5 "$tmp/exported.log")"
# A file the user chose, as any document they save: 0644.
[ "$(stat -c %a "$tmp/exported.log")" = "644" ] || fail "the export's mode is $(stat -c %a "$tmp/exported.log"), not 644"

# Paused, a new connection stays out until Resume (the window has the focus back from the
# save dialog: the poll starts only in the active window).
xdotool windowfocus --sync "$win" 2>/dev/null || true
"${a11y[@]}" press "$app" 20 "push button" "Connections" || fail "the connections tab could not be opened"
"${a11y[@]}" press "$app" 20 "push button" "❙❙ Pause" || fail "Pause could not be pressed"
"${a11y[@]}" wait "$app" 20 "push button" "▶ Resume" || fail "the page did not pause"
# The All segment counts every connection the window holds, whatever its state.
all_label() { "${a11y[@]}" dump "$app" | grep -oP "radio button\tAll \d+" | head -1; }
before=$(all_label)
[ -n "$before" ] || fail "no All segment: $("${a11y[@]}" dump "$app")"
# The core's active connections to the web server, as the command line lists them.
web_conns() {
  "$zorel" conns --json 2>/dev/null | "$py" -c 'import json, sys
print(sum(1 for c in json.load(sys.stdin).get("connections", []) if c.get("port") == int(sys.argv[1]) and c.get("status") == "active"))' "$web"
}
held=$(web_conns) || fail "the core's connections could not be read: $("$zorel" conns --json 2>&1 | head -20)"
hold three
core_has() { [ "$(web_conns)" -gt "$held" ]; }
# The new connection is in the core before the window is read: only then does an unchanged
# count say that the paused page kept it out.
wait_for 20 core_has || fail "the core never held the new connection ($held before): $("$zorel" conns --json 2>&1 | head -60)"
[ "$(all_label)" = "$before" ] || fail "a connection showed while paused: $(all_label) after $before"
xdotool windowfocus --sync "$win" 2>/dev/null || true
"${a11y[@]}" press "$app" 20 "push button" "▶ Resume" || fail "Resume could not be pressed"
"${a11y[@]}" wait "$app" 20 "push button" "❙❙ Pause" || fail "the page did not resume"
grown() { [ "$(all_label)" != "$before" ]; }
wait_for 60 grown || fail "the new connection did not show after Resume: $(all_label): $("${a11y[@]}" dump "$app")"
"${a11y[@]}" dump "$app" >"$renders/a11y-activity.txt"
echo "1 passed, 0 failed"
