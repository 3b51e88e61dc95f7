#!/usr/bin/env bash
# The real window: start zorel under Xvfb on the stand-in core with a session bus and a tray
# watcher of our own; the window shows, the tray item registers, Ctrl+W hides the window, a
# second start shows it again and exits 0, the global shortcut (an X11 key grab) shows the hidden
# window and hides it again, the window's place is remembered, and "Quit Zorel" from the tray
# menu quits, stopping the core.
#
#   window_e2e.sh ZOREL HELPER STANDIN RENDER_DIR
set -euo pipefail
zorel=$1 helper=$2 standin=$3 renders=$4

for tool in xvfb-run dbus-run-session xdotool gdbus; do
  if ! command -v "$tool" >/dev/null; then
    echo "window e2e: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

if [ -z "${ZOREL_E2E_INSIDE:-}" ]; then
  export ZOREL_E2E_INSIDE=1
  exec dbus-run-session -- bash "$(dirname "$0")/xvfb.sh" bash "$0" "$@"
fi

tmp=$(mktemp -d)
zpid="" wpid=""
cleanup() {
  [ -n "$zpid" ] && kill -9 "$zpid" 2>/dev/null || true
  [ -n "$wpid" ] && kill "$wpid" 2>/dev/null || true
  pkill -9 -f "mihomo-standi[n] -d $tmp/" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# The shared helpers (wait_for, stacks); this script keeps its own fail, which adds the second
# start's log.
E2E_NAME="window e2e"
source "$(dirname "$0")/lib.sh"
fail() {
  echo "window e2e: $*" >&2
  echo "--- zorel log ---" >&2
  tail -40 "$tmp/zorel.log" >&2 || true
  cat "$tmp/second.log" >&2 2>/dev/null || true
  [ -n "$zpid" ] && stacks "$zpid"
  exit 1
}

mkdir -p "$tmp/data" "$tmp/home" "$renders"
echo '{"language":"en","toggleShortcut":"Ctrl+Alt+Z"}' >"$tmp/data/settings.json"
export ZOREL_DATA_DIR="$tmp/data" KAVO_CORE="$standin" ZOREL_NO_PROBE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
# The window's start registers the link scheme (a desktop entry, the default handler) and may
# write the desktop's own files: all of it goes to a home of the test's own.
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
chmod 700 "$tmp"

"$helper" watcher >"$tmp/watcher.out" 2>&1 &
wpid=$!
wait_for 10 grep -q ready "$tmp/watcher.out" || fail "the tray watcher did not start"

"$zorel" >"$tmp/zorel.log" 2>&1 &
zpid=$!

visible() { xdotool search --onlyvisible --name '^Zorel$'; }
wait_for 20 visible || fail "the window did not show"
win=$(visible | head -1)
wait_for 20 grep -q '^MimeType=x-scheme-handler/zorel;' "$XDG_DATA_HOME/applications/zorel.desktop" ||
  fail "the link scheme's desktop entry was not written"
"$helper" shot "$renders/e2e-window.png" || fail "no screenshot"

# The window has no system frame: a drag on its right edge makes it wider.
geom() { xdotool getwindowgeometry --shell "$win"; }
eval "$(geom)"
before=$WIDTH
xdotool mousemove --sync $((X + WIDTH - 2)) $((Y + HEIGHT / 2))
xdotool mousedown 1
xdotool mousemove --sync $((X + WIDTH + 60)) $((Y + HEIGHT / 2))
xdotool mousemove --sync $((X + WIDTH + 118)) $((Y + HEIGHT / 2))
xdotool mouseup 1
wider() { eval "$(geom)"; [ "$WIDTH" -gt "$before" ]; }
wait_for 10 wider || fail "a drag on the right edge did not widen the window: $(geom | tr '\n' ' ')"
# On a slow machine the window may still be following the drag: its width is the one it
# settles at, read twice the same half a second apart.
eval "$(geom)"
widened=$WIDTH
for _ in $(seq 1 20); do
  sleep 0.5
  eval "$(geom)"
  [ "$WIDTH" = "$widened" ] && break
  widened=$WIDTH
done

wait_for 20 grep -q '^item ' "$tmp/watcher.out" || fail "the tray item did not register with the watcher"
item=$(grep '^item ' "$tmp/watcher.out" | head -1 | cut -d' ' -f2)
service=${item%%/*}

# Ctrl+W hides the window to the tray (the first-run setup shows: no providers yet).
hidden() { ! xdotool search --onlyvisible --name '^Zorel$' >/dev/null 2>&1; }
for try in 1 2 3; do
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  # Typed through the server (XTEST) as a keyboard would: keys sent to the window as
  # synthetic events came back to it on every later show under load.
  xdotool key --clearmodifiers ctrl+w
  if wait_for 10 hidden; then break; fi
  if [ "$try" = 3 ]; then fail "Ctrl+W did not hide the window"; fi
done
kill -0 "$zpid" || fail "zorel quit instead of hiding"
# Hiding saved the window's size and place.
wait_for 20 grep -q "\"width\": $widened" "$tmp/data/window.json" ||
  fail "the window's place was not saved (width $widened): $(cat "$tmp/data/window.json" 2>/dev/null)"

# The global shortcut, pressed anywhere, shows the hidden window.
grep -q "hotkey:" "$tmp/zorel.log" && fail "the shortcut was not registered"
for try in 1 2 3; do
  xdotool key --clearmodifiers ctrl+alt+z
  if wait_for 10 visible; then break; fi
  if [ "$try" = 3 ]; then fail "the global shortcut did not show the window"; fi
done
# Pressed again with the window in front, it hides the window.
for try in 1 2 3; do
  win=$(visible | head -1)
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+alt+z
  if wait_for 10 hidden; then break; fi
  if [ "$try" = 3 ]; then fail "the global shortcut did not hide the window in front"; fi
done

# A second start hands over to the running window and exits 0. The launcher's startup id goes
# with it, so the desktop can end the launch feedback and raise the window for this launch.
for try in 1 2; do
  DESKTOP_STARTUP_ID="zorel-e2e-launch-$try" "$zorel" >"$tmp/second.log" 2>&1 || fail "the second start exited $?: $(cat "$tmp/second.log")"
  if wait_for 15 visible; then break; fi
  if [ "$try" = 2 ]; then fail "the second start did not show the window"; fi
done
win=$(visible | head -1)
startup_id() { xprop -id "$win" _NET_STARTUP_ID | grep -q "zorel-e2e-launch-$try"; }
wait_for 10 startup_id || fail "the window does not carry the second start's startup id: $(xprop -id "$win" _NET_STARTUP_ID)"

# The menu's "Quit Zorel" through the item's exported menu.
menu=$(gdbus call --session --dest "$service" --object-path /StatusNotifierItem \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu | grep -o "'/[^']*'" | tr -d "'")
[ -n "$menu" ] || fail "the tray item has no menu"
core=$(pgrep -f "mihomo-standi[n] -d $tmp/" || true)
[ -n "$core" ] || fail "the core is not running"
# A tray host reads the layout again when the menu changes; so does this one, if a refresh
# rebuilt the menu between reading it and clicking.
for try in 1 2 3; do
  layout=$(gdbus call --session --dest "$service" --object-path "$menu" --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
  quit_id=$(printf '%s' "$layout" | grep -oE "\(([0-9]+), \{[^}]*'label': <'Quit Zorel'>" | grep -oE '^\([0-9]+' | tr -d '(')
  [ -n "$quit_id" ] || fail "no \"Quit Zorel\" in the tray menu: $layout"
  gdbus call --session --dest "$service" --object-path "$menu" --method com.canonical.dbusmenu.Event -- \
    "$quit_id" clicked '<0>' 0 >/dev/null
  if wait_for 20 bash -c "! kill -0 $zpid"; then break; fi
  if [ "$try" = 3 ]; then fail "zorel did not quit from the tray menu"; fi
done
wait "$zpid"
rc=$?
zpid=""
[ "$rc" = 0 ] || fail "zorel exited $rc"
# Quitting restores: the core it started is gone.
wait_for 5 bash -c "! pgrep -f 'mihomo-standi[n] -d $tmp/'" || fail "the core was left running"
grep -q "quit:" "$tmp/zorel.log" || fail "no quit line in the log"

# Started at login with "start hidden" on, the window waits in the tray; a second start shows
# it at its remembered place.
printf '{"x": 60, "y": 40, "width": 1000, "height": 700, "maximized": false}\n' >"$tmp/data/window.json"
echo '{"language":"en","startHidden":true}' >"$tmp/data/settings.json"
ZOREL_AT_LOGIN=1 "$zorel" >"$tmp/zorel.log" 2>&1 &
zpid=$!
wait_for 60 grep -q "started at login, hidden" "$tmp/zorel.log" || fail "the login start did not start hidden"
hidden || fail "the window showed at a login start"
for try in 1 2; do
  "$zorel" >"$tmp/second.log" 2>&1 || fail "the second start exited $?: $(cat "$tmp/second.log")"
  if wait_for 15 visible; then break; fi
  if [ "$try" = 2 ]; then fail "the second start did not show the hidden window"; fi
done
win=$(visible | head -1)
placed() { xdotool getwindowgeometry "$win" | tr '\n' ' ' | grep -q "Position: 60,40 .*Geometry: 1000x700"; }
wait_for 10 placed || fail "the window was not put back: $(xdotool getwindowgeometry "$win")"
kill -TERM "$zpid"
wait_for 30 bash -c "! kill -0 $zpid" || fail "zorel did not quit on SIGTERM"
wait "$zpid" || fail "zorel exited $? on SIGTERM"
zpid=""
echo "1 passed, 0 failed"
