#!/usr/bin/env bash
# The global shortcut of a Wayland session: the real window under Xvfb, told that its session
# is Wayland, binds its shortcut through a desktop portal of our own on the test's session bus
# (never the user's); a press the portal reports hides the window in front and shows it again.
#
#   window_portal_e2e.sh ZOREL HELPER STANDIN
set -euo pipefail
zorel=$1 helper=$2 standin=$3

for tool in dbus-run-session xdotool Xvfb; do
  if ! command -v "$tool" >/dev/null; then
    echo "portal e2e: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

if [ -z "${ZOREL_E2E_INSIDE:-}" ]; then
  export ZOREL_E2E_INSIDE=1
  exec dbus-run-session -- bash "$(dirname "$0")/xvfb.sh" bash "$0" "$@"
fi

tmp=$(mktemp -d)
zpid="" ppid_=""
cleanup() {
  # SIGTERM quits through the controller, which stops the core it started.
  if [ -n "$zpid" ]; then
    kill -TERM "$zpid" 2>/dev/null || true
    for _ in $(seq 150); do kill -0 "$zpid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$zpid" 2>/dev/null || true
  fi
  [ -n "$ppid_" ] && kill "$ppid_" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "portal e2e: $*" >&2
  echo "--- zorel log ---" >&2
  tail -40 "$tmp/zorel.log" >&2 || true
  echo "--- portal ---" >&2
  cat "$tmp/portal.out" >&2 || true
  exit 1
}

wait_for() {
  local limit=$(($1 * 10))
  shift
  for ((i = 0; i < limit; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

mkdir -p "$tmp/data" "$tmp/home"
echo '{"language":"en","toggleShortcut":"Ctrl+Alt+Z"}' >"$tmp/data/settings.json"
export ZOREL_DATA_DIR="$tmp/data" KAVO_CORE="$standin" ZOREL_NO_PROBE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
export XDG_SESSION_TYPE=wayland
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
chmod 700 "$tmp"

"$helper" portal "$tmp" >"$tmp/portal.out" 2>&1 &
ppid_=$!
wait_for 10 grep -q ready "$tmp/portal.out" || fail "the portal did not start"

"$zorel" >"$tmp/zorel.log" 2>&1 &
zpid=$!

visible() { xdotool search --onlyvisible --name '^Zorel$'; }
hidden() { ! xdotool search --onlyvisible --name '^Zorel$' >/dev/null 2>&1; }
wait_for 20 visible || fail "the window did not show"
wait_for 20 grep -q '^bound CTRL+ALT+z$' "$tmp/portal.out" || fail "the shortcut was not bound through the portal"

# A press with the window in front hides it; the next one shows it again.
press() {
  touch "$tmp/press"
  wait_for 5 bash -c "[ ! -e '$tmp/press' ]" || fail "the portal did not send the press"
}
for try in 1 2 3; do
  win=$(visible | head -1)
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  press
  if wait_for 10 hidden; then break; fi
  if [ "$try" = 3 ]; then fail "a press of the portal's shortcut did not hide the window in front"; fi
done
for try in 1 2 3; do
  press
  if wait_for 10 visible; then break; fi
  if [ "$try" = 3 ]; then fail "a press of the portal's shortcut did not show the hidden window"; fi
done
grep -q "hotkey:" "$tmp/zorel.log" && fail "the shortcut logged a fault"

kill -TERM "$zpid"
wait_for 30 bash -c "! kill -0 $zpid" || fail "zorel did not quit on SIGTERM"
wait "$zpid" || fail "zorel exited $? on SIGTERM"
zpid=""
echo "1 passed, 0 failed"
