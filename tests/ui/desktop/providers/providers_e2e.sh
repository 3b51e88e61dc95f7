#!/usr/bin/env bash
# The providers page in the real window, read and pressed through the accessibility bus: the
# link of a subscription served by a local HTTP server is put on the clipboard, pasted with
# Ctrl+V and added with Enter; its nodes show in the table; a search keeps only the matching
# node; a click on a column head sorts the rows; the detail's Update downloads the list again
# and its switch disables the provider; the provider is renamed; a node link is read from a QR
# picture on the clipboard and added; the new source is dragged above the first; the
# subscription's link is changed; and the subscription is deleted through More. Each result is
# read back through `zorel providers list --json`.
#
#   providers_e2e.sh ZOREL STANDIN A11Y_PY RENDER_DIR HELPER
set -euo pipefail
zorel=$1 standin=$2 a11y_py=$3 renders=$4 helper=$5
E2E_NAME="providers e2e"
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/lib.sh"
find_a11y_tools xvfb-run dbus-run-session gdbus xdotool qrencode
a11y=("$py" "$a11y_py")

if [ -z "${ZOREL_PROVIDERS_INSIDE:-}" ]; then
  export ZOREL_PROVIDERS_INSIDE=1
  exec dbus-run-session -- bash "$(dirname "$0")/../../e2e/xvfb.sh" bash "$0" "$@"
fi

# E2E_TRACE=1 prints each step as it runs.
[ -n "${E2E_TRACE:-}" ] && set -x
tmp=$(mktemp -d)
zpid="" lpid="" wpid="" cpid=""
cleanup() {
  [ -n "$cpid" ] && kill "$cpid" 2>/dev/null || true
  [ -n "$wpid" ] && kill "$wpid" 2>/dev/null || true
  [ -n "$zpid" ] && kill -9 "$zpid" 2>/dev/null || true
  [ -n "$lpid" ] && kill "$lpid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/data" "$tmp/home" "$renders"
echo '{"language":"en"}' >"$tmp/data/settings.json"
free_port() { "$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
web=$(free_port)
# The subscription: three nodes and the usage header; every download is counted in hits.
cat >"$tmp/sub.yaml" <<'YAML'
proxies:
  - {name: "Tokyo 01", type: socks5, server: 127.0.0.1, port: 1}
  - {name: "Frankfurt 02", type: socks5, server: 127.0.0.1, port: 2}
  - {name: "Oslo 03", type: socks5, server: 127.0.0.1, port: 3}
YAML
# The list behind the changed link: two other nodes.
cat >"$tmp/sub2.yaml" <<'YAML'
proxies:
  - {name: "Quito 05", type: socks5, server: 127.0.0.1, port: 5}
  - {name: "Riga 06", type: socks5, server: 127.0.0.1, port: 6}
YAML
cat >"$tmp/serve.py" <<'PY'
import http.server, os, sys, time
root = sys.argv[2]
class Sub(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        name = "sub2.yaml" if self.path.startswith("/sub2") else "sub.yaml"
        body = open(os.path.join(root, name), "rb").read()
        with open(os.path.join(root, "hits"), "a") as f:
            f.write(self.path + "\n")
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        expire = int(time.time()) + 30 * 86400
        self.send_header("subscription-userinfo",
                         f"upload=1073741824; download=2147483648; total=10737418240; expire={expire}")
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Sub).serve_forever()
PY
"$py" "$tmp/serve.py" "$web" "$tmp" >"$tmp/web.log" 2>&1 &
wpid=$!
export ZOREL_DATA_DIR="$tmp/data" KAVO_CORE="$standin" ZOREL_NO_PROBE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
export ZOREL_TRACE_URL="${ZOREL_TRACE_URL:-http://127.0.0.1:9/cdn-cgi/trace}"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
chmod 700 "$tmp"
served() { curl -sf -o /dev/null --max-time 2 "http://127.0.0.1:$web/sub"; }
wait_for 30 served || fail "the local subscription server did not start: $(cat "$tmp/web.log")"
: >"$tmp/hits"

start_a11y_bus "$launcher"

"$zorel" >"$tmp/zorel.log" 2>&1 &
zpid=$!
app=Zorel
# prov FIELD: the first provider's FIELD as `zorel providers list --json` gives it; provs FIELD:
# every provider's, in their order, one JSON value a line.
prov() { provs "$1" | head -1 | grep .; }
provs() {
  "$zorel" providers list --json 2>/dev/null | "$py" -c '
import json, sys
d = json.load(sys.stdin)
ps = d if isinstance(d, list) else (d.get("providers") or d.get("Providers") or [])
for p in ps:
    print(json.dumps(p.get(sys.argv[1], p.get(sys.argv[1][0].upper() + sys.argv[1][1:]))))' "$1"
}
# clip text TEXT | clip image FILE: the clipboard holds it (a helper owns it until the next).
clip() {
  [ -n "$cpid" ] && kill "$cpid" 2>/dev/null && wait "$cpid" 2>/dev/null || true
  "$helper" clip "$1" "$2" >"$tmp/clip.out" 2>&1 &
  cpid=$!
  wait_for 10 grep -q ready "$tmp/clip.out" || fail "the clipboard helper did not start: $(cat "$tmp/clip.out")"
}
# The node table's rows top to bottom (the bus lists them in the order they were built), read
# by one process until they are as wanted: `rows_are SECS "A|B|"`, or `rows_are 0 ""` to print.
cat >"$tmp/rows.py" <<'PY'
import sys, time
import pyatspi
sys.path.insert(0, sys.argv[1])
import a11y
secs, want = float(sys.argv[2]), sys.argv[3]
end = time.monotonic() + secs
while True:
    got = []
    for d, role, name, st, acc in a11y.items("Zorel"):
        if role != "table row":
            continue
        try:
            y = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y
        except Exception:
            continue
        got.append((y, name))
    now = "".join(n + "|" for _, n in sorted(got))
    if now == want or time.monotonic() > end:
        print(now)
        sys.exit(0 if now == want or secs == 0 else 1)
    time.sleep(0.2)
PY
rows_are() { "$py" "$tmp/rows.py" "$(dirname "$a11y_py")" "$1" "$2"; }
rows() { rows_are 0 "" | tr '|' '\n' | sed '/^$/d'; }

"${a11y[@]}" press "$app" 60 "push button" "Add one later" || fail "the setup could not be skipped"
"${a11y[@]}" press "$app" 30 "page tab" "Provider" || fail "the Provider tab could not be pressed"
"${a11y[@]}" wait "$app" 30 "push button" "Add" || fail "the providers page shows no Add button"
"${a11y[@]}" dump "$app" >"$renders/a11y-providers-empty.txt"
win=$(xdotool search --onlyvisible --name '^Zorel$' | head -1)
[ -n "$win" ] || fail "no visible window"
xdotool windowfocus --sync "$win" 2>/dev/null || true
# With no provider the page takes the link from the clipboard with Ctrl+V; Enter adds it.
clip text "http://127.0.0.1:$web/sub"
xdotool key ctrl+v
"${a11y[@]}" focus "$app" 30 "text" "Add provider" || true
xdotool key Return
wait_for 60 test -s "$tmp/hits" || fail "the subscription was never downloaded: $("${a11y[@]}" dump "$app")"
got=$(rows_are 60 "Tokyo 01|Frankfurt 02|Oslo 03|") ||
  fail "the new provider's nodes are not in the table: $got $("${a11y[@]}" dump "$app")"
"${a11y[@]}" dump "$app" >"$renders/a11y-providers-added.txt"
"$helper" shot "$renders/e2e-providers-added.png" || fail "no screenshot of the added provider"
# The usage gauge beside the name: 3 GB of 10 used, 30 days left, said by the gauge's button.
left=$("${a11y[@]}" describe "$app" 30 "push button" "Data left")
grep -qP "^7\.00 GB · 3[01] days$" <<<"$left" ||
  fail "the detail does not show the usage left: [$left] $(cat "$renders/a11y-providers-added.txt")"
grep -qP "^ *push button\tData left\t" "$renders/a11y-providers-added.txt" || fail "the detail shows no usage gauge"
[ "$(prov kind)" = '"subscription"' ] || fail "the CLI does not list a subscription: $("$zorel" providers list --json)"

# Search: only the matching node stays.
"${a11y[@]}" focus "$app" 30 "text" "Filter nodes" || fail "the search field could not be focused"
xdotool type --delay 15 "oslo"
got=$(rows_are 30 "Oslo 03|") || fail "the search did not keep only Oslo 03: $got"
xdotool key Escape
got=$(rows_are 30 "Tokyo 01|Frankfurt 02|Oslo 03|") || fail "clearing the search did not bring every node back: $got"

# Sort by the node column: ascending, then descending.
"${a11y[@]}" press "$app" 30 "table column header" "Node" || fail "the Node head could not be pressed"
got=$(rows_are 30 "Frankfurt 02|Oslo 03|Tokyo 01|") || fail "the rows are not sorted by name: $got"
"${a11y[@]}" press "$app" 30 "table column header" "Node" || fail "the Node head could not be pressed again"
got=$(rows_are 30 "Tokyo 01|Oslo 03|Frankfurt 02|") || fail "the rows are not sorted by name downwards: $got"

# Update downloads the list again; a fourth node comes with it.
cat >>"$tmp/sub.yaml" <<'YAML'
  - {name: "Lima 04", type: socks5, server: 127.0.0.1, port: 4}
YAML
before=$(wc -l <"$tmp/hits")
"${a11y[@]}" press "$app" 30 "push button" "Update" || fail "Update could not be pressed"
again() { [ "$(wc -l <"$tmp/hits")" -gt "$before" ]; }
wait_for 60 again || fail "Update did not download the subscription again"
got=$(rows_are 60 "Tokyo 01|Oslo 03|Lima 04|Frankfurt 02|") || fail "the updated list's new node is not in the table: $got"
four() { [ "$(prov nodes)" = 4 ]; }
wait_for 30 four || fail "the CLI does not count four nodes: $("$zorel" providers list --json)"

# The switch disables the provider.
"${a11y[@]}" press "$app" 30 "check box" "Enabled" || "${a11y[@]}" press "$app" 5 "toggle button" "Enabled" ||
  fail "the Enabled switch could not be pressed: $("${a11y[@]}" dump "$app")"
disabled() { [ "$(prov enabled)" = false ]; }
wait_for 30 disabled || fail "the CLI still lists the provider as enabled: $("$zorel" providers list --json)"
"${a11y[@]}" dump "$app" >"$renders/a11y-providers-disabled.txt"
"${a11y[@]}" press "$app" 30 "check box" "Enabled" || "${a11y[@]}" press "$app" 5 "toggle button" "Enabled" ||
  fail "the Enabled switch could not be pressed again"
enabled() { [ "$(prov enabled)" = true ]; }
wait_for 30 enabled || fail "the CLI does not list the provider as enabled again: $("$zorel" providers list --json)"

# Rename: the title's button opens a field; Enter saves the new name.
"${a11y[@]}" press "$app" 30 "push button" "Rename" || fail "the Rename button could not be pressed"
"${a11y[@]}" focus "$app" 30 "text" "Name" || fail "the name field did not open: $("${a11y[@]}" dump "$app")"
xdotool key ctrl+a
xdotool type --delay 15 "Home sub"
xdotool key Return
renamed() { [ "$(prov name)" = '"Home sub"' ]; }
wait_for 30 renamed || fail "the CLI does not list the new name: $("$zorel" providers list --json)"
"${a11y[@]}" wait "$app" 30 "push button" "Home sub" || fail "the side list does not show the new name"

# A node link from a QR picture on the clipboard: Ctrl+V reads it into the add field, Add adds it.
qrencode -o "$tmp/qr.png" -s 8 "socks5://127.0.0.1:7#QR%20Node" || fail "qrencode could not make the picture"
clip image "$tmp/qr.png"
"${a11y[@]}" focus "$app" 30 "push button" "Update all" || fail "the keyboard could not leave the text fields"
xdotool key ctrl+v
"${a11y[@]}" wait "$app" 30 label "QR code read: check it, then Add" ||
  fail "the QR code was not read: $("${a11y[@]}" dump "$app" | grep -i -e label -e text)"
"${a11y[@]}" press "$app" 30 "push button" "Add" || fail "Add could not be pressed"
two() { [ "$(provs kind | wc -l)" = 2 ]; }
wait_for 60 two || fail "the QR code's node link was not added: $("$zorel" providers list --json)"
qrname=$(provs name | sed -n 2p | "$py" -c 'import json, sys; print(json.loads(sys.stdin.read()))')
[ -n "$qrname" ] || fail "the new source has no name"

# Drag the new source above the first by its grip in the side list.
"${a11y[@]}" wait "$app" 30 "push button" "$qrname" || fail "the side list does not show $qrname"
read -r fx fy fw fh < <("${a11y[@]}" where "$app" 30 "push button" "Home sub")
read -r sx sy sw sh < <("${a11y[@]}" where "$app" 30 "push button" "$qrname")
xdotool mousemove $((sx + 8)) $((sy + sh / 2))
xdotool mousedown 1
for step in 1 2 3 4 5 6; do
  xdotool mousemove $((sx + 8)) $((sy + sh / 2 - (sy - fy) * step / 6))
  sleep 0.05
done
xdotool mousemove $((fx + 8)) $((fy + 4))
sleep 0.2
xdotool mouseup 1
moved() { [ "$(provs name | head -1)" = "$("$py" -c 'import json, sys; print(json.dumps(sys.argv[1]))' "$qrname")" ]; }
wait_for 30 moved || fail "dragging did not put $qrname first: $(provs name | tr '\n' ' ')"

# more KEYS CHECK...: clicks More, as the pointer makes it (its menu opens with the keyboard on
# its first entry, the link to copy, then "Change link…", "Share" and "Delete" last), types KEYS
# in the menu and waits for CHECK; the menu is a pop-up the bus does not list, so a click it
# missed on a busy machine is tried again.
more() {
  local keys=$1 x y w h
  shift
  read -r x y w h < <("${a11y[@]}" where "$app" 30 "push button" "More") || fail "no More button"
  for _ in 1 2 3; do
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
    sleep 0.5
    # shellcheck disable=SC2086
    xdotool key $keys
    if "$@"; then return 0; fi
    xdotool key Escape
  done
  return 1
}

# Change the subscription's link: More, "Change link…", the new link, Save.
"${a11y[@]}" press "$app" 30 "push button" "Home sub" || fail "the subscription could not be opened"
"${a11y[@]}" wait "$app" 30 "push button" "Data left" || fail "the subscription's detail did not open"
more "Down Return" "${a11y[@]}" focus "$app" 10 "text" "Subscription link" || fail "the change-link dialog did not open"
xdotool key ctrl+a
xdotool type --delay 10 "http://127.0.0.1:$web/sub2"
"${a11y[@]}" press "$app" 30 "push button" "Save" || fail "Save could not be pressed"
# The new link's list (two nodes) replaces the old one under the same name.
relinked() { grep -q "^/sub2" "$tmp/hits" && [ "$(provs nodes | sed -n 2p)" = 2 ] && [ "$(provs name | sed -n 2p)" = '"Home sub"' ]; }
wait_for 60 relinked || fail "the new link's nodes are not listed: $("$zorel" providers list --json)"
"${a11y[@]}" gone "$app" 30 "text" "Subscription link" || fail "the change-link dialog stayed open"

# Delete the subscription through More and its dialog.
# Up from the first entry wraps to the last, "Delete".
more "Up Return" "${a11y[@]}" wait "$app" 10 label "Delete “Home sub”?" ||
  fail "the delete dialog did not open: $("${a11y[@]}" dump "$app")"
"${a11y[@]}" press "$app" 30 "push button" "Delete" || fail "the delete dialog has no Delete button"
deleted() { ! provs name | grep -q '"Home sub"' && [ "$(provs name | wc -l)" = 1 ]; }
wait_for 60 deleted || fail "the CLI still lists the deleted provider: $("$zorel" providers list --json)"
"${a11y[@]}" dump "$app" >"$renders/a11y-providers-deleted.txt"
