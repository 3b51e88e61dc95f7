#!/usr/bin/env bash
# The home board in the real window, read and pressed through the accessibility bus: after the
# first-run setup is skipped the board lists its cells; pressing the traffic cell opens the
# traffic analysis, Collapse folds it, Escape folds an open cell, and the applications cell
# opens to its list of apps and live events; traffic through the core shows as events that
# Pause freezes and Resume brings back; a click on an app there shows the activity page; the
# traffic cell's rate moves while a download runs, and the analysis lists the site over 24
# hours; a click on the routes cell shows the routes page.
#
#   home_e2e.sh ZOREL STANDIN RENDER_DIR [SCREEN_HELPER]
set -euo pipefail
zorel=$1 standin=$2 renders=$3 helper=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
E2E_NAME="home e2e"
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/lib.sh"
find_a11y_tools xvfb-run dbus-run-session gdbus xdotool
a11y=("$py" "$here/../../e2e/a11y.py")

if [ -z "${ZOREL_HOME_INSIDE:-}" ]; then
  export ZOREL_HOME_INSIDE=1
  exec dbus-run-session -- bash "$(dirname "$0")/../../e2e/xvfb.sh" bash "$0" "$@"
fi

tmp=$(mktemp -d)
zpid="" lpid="" wpid="" spid="" slowpid=""
cleanup() {
  stop_own -TERM "$spid"
  stop_own -TERM "$slowpid"
  stop_own -TERM "$wpid"
  stop_own -9 "$zpid"
  stop_own -TERM "$lpid"
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/data" "$tmp/home" "$renders"
free_port() { "$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
mixed=$(free_port)
web=$(free_port)
echo "{\"language\":\"en\",\"mixedPort\":$mixed}" >"$tmp/data/settings.json"
mkdir -p "$tmp/www"
head -c 300000 /dev/zero >"$tmp/www/blob"
# A server of our own that sends slowly, so a download keeps the core busy for a while.
cat >"$tmp/slow.py" <<'PY'
import http.server, sys, time
class Slow(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(64 * 1024 * 600))
        self.end_headers()
        try:
            for _ in range(600):
                self.wfile.write(b"\0" * 64 * 1024)
                self.wfile.flush()
                time.sleep(0.1)
        except OSError:
            pass
    def log_message(self, *a):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Slow).serve_forever()
PY
export ZOREL_DATA_DIR="$tmp/data" KAVO_CORE="$standin" ZOREL_NO_PROBE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
# The exit check stays on loopback: nothing in this run leaves the machine.
export ZOREL_TRACE_URL="${ZOREL_TRACE_URL:-http://127.0.0.1:9/cdn-cgi/trace}"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
chmod 700 "$tmp"

start_a11y_bus "$launcher"

"$zorel" >"$tmp/zorel.log" 2>&1 &
zpid=$!
app=Zorel
"${a11y[@]}" press "$app" 60 "push button" "Add one later" || fail "the setup could not be skipped"
"${a11y[@]}" wait "$app" 60 "push button" "Traffic" || fail "the board's traffic cell is not on the bus"
"${a11y[@]}" dump "$app" >"$renders/a11y-home.txt"
for want in "push button	Traffic" "push button	Apps" "push button	Routes" "push button	Takeover" "push button	Current exit" \
  "push button	Map"; do
  grep -qF "$want" "$renders/a11y-home.txt" || fail "the board does not list \"$want\": $(cat "$renders/a11y-home.txt")"
done
# A folded cell says what it shows: the hero its state and exit, the routes cell each group
# with its exit.
said() { "${a11y[@]}" describe "$app" 10 "push button" "$1"; }
said "Current exit" | grep -q . || fail "the hero cell says nothing: $(said "Current exit")"
said "Routes" | grep -q "Direct → Direct" || fail "the routes cell does not name each group's exit: $(said Routes)"

# Open the traffic cell: the analysis shows; Collapse folds it.
"${a11y[@]}" press "$app" 30 "push button" "Traffic" || fail "the traffic cell could not be pressed"
"${a11y[@]}" wait "$app" 30 "push button" "Collapse" || fail "the traffic analysis did not open"
"${a11y[@]}" wait "$app" 30 "radio button" "24 hours" || fail "the analysis shows no range"
"${a11y[@]}" press "$app" 30 "push button" "Collapse" || fail "Collapse could not be pressed"
"${a11y[@]}" gone "$app" 30 "push button" "Collapse" || fail "Collapse did not fold the board"

# Open the applications cell, then Escape folds it.
"${a11y[@]}" press "$app" 30 "push button" "Apps" || fail "the apps cell could not be pressed"
"${a11y[@]}" wait "$app" 30 "push button" "View in Activity →" || fail "the apps cell did not open"
"${a11y[@]}" dump "$app" >"$renders/a11y-home-apps.txt"
win=$(xdotool search --onlyvisible --name '^Zorel$' | head -1)
[ -n "$win" ] || fail "no visible window"
xdotool windowfocus --sync "$win" 2>/dev/null || true
# Real traffic through the core's mixed port to a server of our own: its events show in the
# open cell; Pause freezes them and Resume brings them back.
"$py" -m http.server --bind 127.0.0.1 --directory "$tmp/www" "$web" >"$tmp/web.log" 2>&1 &
wpid=$!
fetch() { curl -sf -o /dev/null --max-time 5 -x "http://127.0.0.1:$mixed" "http://127.0.0.1:$web/blob"; }
wait_for 30 fetch || fail "no traffic through the mixed port $mixed"
event_shown() { "${a11y[@]}" dump "$app" | grep -P "^ *label\t[^\t]*127\.0\.0\.1" >/dev/null; }
for _ in 1 2 3; do fetch || true; done
wait_for 30 event_shown || fail "no event for 127.0.0.1: $("${a11y[@]}" dump "$app")"
"${a11y[@]}" press "$app" 30 "push button" "Pause" || fail "Pause could not be pressed"
"${a11y[@]}" wait "$app" 30 "push button" "Resume" || fail "the events did not pause"
"${a11y[@]}" press "$app" 30 "push button" "Resume" || fail "Resume could not be pressed"
"${a11y[@]}" wait "$app" 30 "push button" "Pause" || fail "the events did not resume"
"${a11y[@]}" dump "$app" >"$renders/a11y-home-events.txt"
shot() { if [ -n "$helper" ]; then timeout 20 "$helper" shot "$renders/$1.png" || true; fi; }
# within SECONDS COMMAND...: runs COMMAND until it succeeds or the time is up (a dump of the
# bus takes a while, so the tries are counted in time, not in number).
within() {
  local end=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.3
  done
}

# A slow download keeps a connection open: its app shows in the open cell, and a click on it
# shows the activity page.
slow=$(free_port)
"$py" "$tmp/slow.py" "$slow" >"$tmp/slow.log" 2>&1 &
slowpid=$!
slow_up() { "$py" -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$slow"; }
wait_for 30 slow_up || fail "the slow server did not start"
curl -s -o /dev/null --max-time 120 -x "http://127.0.0.1:$mixed" "http://127.0.0.1:$slow/big" &
spid=$!
app_row() {
  "${a11y[@]}" dump "$app" | awk -F'\t' '/label\tWho.s using it/ {on = 1; next} /label\tLive events/ {on = 0}
    on && !done && $1 ~ /push button$/ {print "[" $2 "]"; done = 1}'
}
has_app() { [ -n "$(app_row)" ]; }
within 30 has_app || fail "no app in the open cell: $("${a11y[@]}" dump "$app")"
shot e2e-home-apps
row=$(app_row)
row=${row#[}
row=${row%]}
"${a11y[@]}" press "$app" 30 "push button" "$row" || fail "the app \"$row\" could not be pressed"
"${a11y[@]}" wait "$app" 30 "page tab" "Activity" selected || fail "a click on an app did not show the activity page"
"${a11y[@]}" press "$app" 30 "page tab" "Proxy" || fail "the home page could not be shown again"
"${a11y[@]}" wait "$app" 30 "page tab" "Proxy" selected || fail "the home page did not come back"
"${a11y[@]}" press "$app" 30 "push button" "Collapse" || fail "the open apps cell has no Collapse"
"${a11y[@]}" gone "$app" 30 "push button" "View in Activity →" || fail "Collapse did not fold the board"

# While the download runs the traffic cell's rate is not zero.
rate_moves() { "${a11y[@]}" dump "$app" | grep -P '^ *label\t↓ (?!0( B/s)?\t)[0-9]'; }
within 30 rate_moves || fail "the traffic cell's rate stays 0: $("${a11y[@]}" dump "$app")"
shot e2e-home-board

# The analysis over 24 hours lists the site.
"${a11y[@]}" press "$app" 30 "push button" "Traffic" || fail "the traffic cell could not be pressed again"
"${a11y[@]}" press "$app" 30 "radio button" "24 hours" || fail "24 hours could not be picked"
"${a11y[@]}" wait "$app" 30 "label" "127.0.0.1" || fail "24 hours does not list 127.0.0.1: $("${a11y[@]}" dump "$app")"
"${a11y[@]}" dump "$app" >"$renders/a11y-home-analysis.txt"
shot e2e-home-analysis
xdotool key --window "$win" --clearmodifiers Escape
"${a11y[@]}" gone "$app" 30 "push button" "Collapse" || fail "Escape did not fold the analysis"

# A click on the routes cell shows the routes page.
"${a11y[@]}" press "$app" 30 "push button" "Routes" || fail "the routes cell could not be pressed"
"${a11y[@]}" wait "$app" 30 "page tab" "Routes" selected || fail "the routes cell did not show the routes page"
echo "1 passed, 0 failed"
