#!/usr/bin/env bash
# The real window under Xvfb on the stand-in core, read and pressed through the accessibility
# bus. A password-protected backup made by `zorel config export` is dragged from a file
# source (a real drag and drop between two X clients) onto the window: the import dialog
# names the file, takes the password typed at the keyboard, imports, says so, and Backup &
# restore then offers to undo it. A second `zorel zorel://add-provider?url=…` hands its link to
# the running one, whose dialog shows the link's host and, pressed, adds the subscription
# from an HTTPS server on loopback.
#
# The run has a mount namespace of its own in which the test's certificate authority is laid
# over the system's bundle, so only this run trusts the loopback server's certificate.
#
#   window_drop_link_e2e.sh ZOREL HELPER STANDIN RENDER_DIR
set -euo pipefail
zorel=$1 helper=$2 standin=$3 renders=$4
here=$(cd "$(dirname "$0")" && pwd)
uie2e="$here/../ui/e2e"
E2E_NAME="drop and link e2e"
tmp=""
# shellcheck source=/dev/null
source "$uie2e/lib.sh"
find_a11y_tools xdotool dbus-run-session gdbus openssl unshare mount

if [ -z "${ZOREL_DROP_INSIDE:-}" ]; then
  export ZOREL_DROP_INSIDE=1
  ns=(unshare -m --propagation private)
  [ "$(id -u)" = 0 ] || ns=(unshare -r -m --propagation private)
  exec "${ns[@]}" dbus-run-session -- bash "$uie2e/xvfb.sh" bash "$0" "$@"
fi

tmp=$(mktemp -d)
zpid="" lpid="" spid="" dpid=""
cleanup() {
  for p in "$dpid" "$spid" "$zpid"; do
    if [ -n "$p" ]; then
      kill -9 "$p" 2>/dev/null || true
      wait "$p" 2>/dev/null || true
    fi
  done
  pkill -9 -f "mihomo-standi[n] -d $tmp/" 2>/dev/null || true
  stop_own -TERM "$lpid"
  umount /etc/ssl/certs/ca-certificates.crt 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/data" "$tmp/home" "$tmp/www" "$renders"
chmod 700 "$tmp"

# ---- a certificate authority of this run, trusted in this mount namespace only ----
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/ca.key" -out "$tmp/ca.pem" -days 2 \
  -subj "/CN=Zorel test authority" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=keyCertSign" \
  >"$tmp/openssl.log" 2>&1 || fail "openssl could not make the authority: $(cat "$tmp/openssl.log")"
openssl req -newkey rsa:2048 -nodes -keyout "$tmp/srv.key" -out "$tmp/srv.csr" -subj "/CN=127.0.0.1" \
  >>"$tmp/openssl.log" 2>&1 || fail "openssl could not make the server's key"
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >"$tmp/srv.ext"
openssl x509 -req -in "$tmp/srv.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -CAcreateserial -days 2 \
  -extfile "$tmp/srv.ext" -out "$tmp/srv.pem" >>"$tmp/openssl.log" 2>&1 || fail "openssl could not sign the server's certificate"
bundle=/etc/ssl/certs/ca-certificates.crt
[ -f "$bundle" ] || fail "$bundle is missing (ca-certificates)"
cat "$bundle" "$tmp/ca.pem" >"$tmp/bundle.crt"
mount --bind "$tmp/bundle.crt" "$bundle" || fail "the authority could not be laid over $bundle"

# ---- the subscription on an HTTPS server on loopback ----
cat >"$tmp/www/sub.yaml" <<'EOF'
proxies:
  - {name: "Linked Node", type: ss, server: 127.0.0.1, port: 8388, cipher: aes-128-gcm, password: test-only}
EOF
cat >"$tmp/serve.py" <<'EOF'
import http.server, ssl, sys, functools
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[2], sys.argv[3])
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], flush=True)
srv.serve_forever()
EOF
"$py" "$tmp/serve.py" "$tmp/www" "$tmp/srv.pem" "$tmp/srv.key" >"$tmp/port" 2>"$tmp/serve.log" &
spid=$!
wait_for 20 grep -q '^[0-9]' "$tmp/port" || fail "the HTTPS server did not start: $(cat "$tmp/serve.log")"
port=$(head -1 "$tmp/port")

# ---- zorel ----
echo '{"language":"en"}' >"$tmp/data/settings.json"
export ZOREL_DATA_DIR="$tmp/data" KAVO_CORE="$standin" ZOREL_NO_PROBE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
a11y=("$py" "$uie2e/a11y.py")
app=Zorel
start_a11y_bus "$launcher"
"$zorel" >"$tmp/zorel.log" 2>&1 &
zpid=$!
"${a11y[@]}" press "$app" 60 "push button" "Add one later" || fail "the setup's skip button is not on the bus"
"${a11y[@]}" wait "$app" 60 "page tab" "Proxy" selected || fail "the main window did not show"
zwin=$(xdotool search --onlyvisible --name '^Zorel$' | head -1)
[ -n "$zwin" ] || fail "no window named Zorel"

# ---- a password-protected backup, dropped on the window ----
backup="$tmp/my backup.zorel"
ZOREL_BACKUP_PASSWORD=correct-horse "$zorel" config export "$backup" --password >"$tmp/export.log" 2>&1 ||
  fail "config export failed: $(cat "$tmp/export.log")"
[ -s "$backup" ] || fail "config export wrote nothing"
"$helper" drag "$backup" >"$tmp/drag.out" 2>"$tmp/drag.log" &
dpid=$!
wait_for 20 grep -q ready "$tmp/drag.out" || fail "the drag source did not show: $(cat "$tmp/drag.log")"
src=$(xdotool search --name '^zorel-drag-source$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$src" | sed 's/^/S_/')"
eval "$(xdotool getwindowgeometry --shell "$zwin" | sed 's/^/Z_/')"
sx=$((S_X + S_WIDTH / 2)) sy=$((S_Y + S_HEIGHT / 2))
tx=$((Z_X + Z_WIDTH / 3)) ty=$((Z_Y + Z_HEIGHT / 2))
# The pointer as a hand moves it: press on the file, travel in steps, let go over the window.
xdotool mousemove "$sx" "$sy"
sleep 0.2
xdotool mousedown 1
for i in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove $((sx + (tx - sx) * i / 10)) $((sy + (ty - sy) * i / 10))
  sleep 0.05
done
xdotool mousemove $((tx + 4)) $((ty + 4))
sleep 0.2
xdotool mouseup 1
wait_for 20 grep -q dropped "$tmp/drag.out" || fail "the drag did not end: $(cat "$tmp/drag.log")"
"$helper" shot "$renders/window-after-drop.png" || true
cp "$tmp/drag.log" "$renders/drag.log"
if ! "${a11y[@]}" wait "$app" 30 "push button" "Import" 2>"$renders/a11y-drop-wait.txt"; then
  cp "$tmp/zorel.log" "$renders/zorel-drop.log"
  fail "the drop did not open the import dialog (the source says: $(cat "$tmp/drag.out" "$tmp/drag.log"))"
fi
"${a11y[@]}" dump "$app" >"$renders/a11y-drop.txt"
grep -qF "Import a configuration backup" "$renders/a11y-drop.txt" || fail "the import dialog has no title: $(cat "$renders/a11y-drop.txt")"
grep -qF "my backup.zorel" "$renders/a11y-drop.txt" || fail "the import dialog does not name the file"
"$helper" shot "$renders/window-drop-dialog.png" || true
# The password typed at the keyboard into the dialog's field.
"${a11y[@]}" focus "$app" 20 "password text" "Password" || fail "the password field could not take the keyboard"
xdotool windowfocus --sync "$zwin" 2>/dev/null || true
xdotool type --delay 30 "correct-horse"
"${a11y[@]}" press "$app" 20 "push button" "Import" || fail "Import could not be pressed"
# A success says nothing: the import shows by the undo it leaves.
undo_left() { [ -f "$tmp/data/backups/before-import.zorel" ] || [ -n "$(find "$tmp/data" -name before-import.zorel)" ]; }
wait_for 60 undo_left || fail "the import left nothing to undo"
# Backup & restore now offers the undo.
"${a11y[@]}" press "$app" 20 "push button" "Settings" || fail "the settings button could not be pressed"
sidebar() { "${a11y[@]}" dump "$app" | grep -qP "\tBackup & restore\t"; }
wait_for 30 sidebar || fail "the settings window did not show its sidebar"
"${a11y[@]}" dump "$app" >"$renders/a11y-settings-sidebar.txt"
role=$(grep -P "^\s*[^\t]+\tBackup & restore\t" "$renders/a11y-settings-sidebar.txt" | head -1 | sed -E 's/^ *//' | cut -f1)
[ -n "$role" ] || fail "the settings sidebar has no Backup & restore: $(cat "$renders/a11y-settings-sidebar.txt")"
"${a11y[@]}" press "$app" 20 "$role" "Backup & restore" || fail "Backup & restore could not be chosen"
"${a11y[@]}" wait "$app" 30 "push button" "Undo last import" || fail "Backup & restore offers no undo after the import"

# ---- a link handed over by a second start ----
sub="https://127.0.0.1:$port/sub.yaml"
enc=$("$py" -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$sub")
timeout 30 "$zorel" "zorel://add-provider?url=$enc" >"$tmp/second.log" 2>&1 || fail "the second start failed: $(cat "$tmp/second.log")"
kill -0 "$zpid" || fail "the first zorel is gone"
"${a11y[@]}" wait "$app" 30 "push button" "Add" || fail "the link dialog did not show"
"${a11y[@]}" dump "$app" >"$renders/a11y-link.txt"
grep -qF "127.0.0.1" "$renders/a11y-link.txt" || fail "the link dialog does not show the link's host: $(cat "$renders/a11y-link.txt")"
"$helper" shot "$renders/window-link-dialog.png" || true
# Add is held for a moment after the dialog's content arrives; pressed once it takes.
"${a11y[@]}" wait "$app" 10 "push button" "Add" enabled || fail "Add stayed disabled"
"${a11y[@]}" press "$app" 20 "push button" "Add" || fail "Add could not be pressed"
added() { grep -q "sub.yaml\|127.0.0.1:$port" "$tmp/data/providers/index.json"; }
wait_for 60 added || fail "the linked subscription was not added: $(cat "$tmp/data/providers/index.json" 2>/dev/null)"
grep -q "GET /sub.yaml" "$tmp/serve.log" || fail "the subscription was never fetched: $(cat "$tmp/serve.log")"
echo "1 passed, 0 failed"
