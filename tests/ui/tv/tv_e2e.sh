#!/usr/bin/env bash
# The TV program in a 1280 × 720 window on the stand-in core, driven as a remote drives it:
# after first-run setup the TV shell shows its four tabs (read through the accessibility bus);
# the arrow keys move along the tabs, Enter opens the Activity tab, and Escape (the remote's
# Back) returns to Home, where one more Escape changes nothing.
#
#   tv_e2e.sh ZOREL_TV STANDIN A11Y_PY RENDER_DIR HELPER
set -euo pipefail
zorel=$1 standin=$2 a11y_py=$3 renders=$4 helper=$5
E2E_NAME="tv e2e"
lib=$(cd "$(dirname "${BASH_SOURCE[0]}")/../e2e" && pwd)
# shellcheck source=/dev/null
source "$lib/lib.sh"
find_a11y_tools dbus-run-session gdbus xdotool

if [ -z "${ZOREL_TV_INSIDE:-}" ]; then
  export ZOREL_TV_INSIDE=1
  exec dbus-run-session -- bash "$lib/xvfb.sh" -s "-screen 0 1280x720x24" bash "$0" "$@"
fi

[ -n "${E2E_TRACE:-}" ] && set -x
a11y=("$py" "$a11y_py")
tmp=$(mktemp -d)
zpid="" lpid=""
cleanup() {
  [ -n "${E2E_KEEP_LOG:-}" ] && cp "$tmp/zorel.log" "$E2E_KEEP_LOG" 2>/dev/null
  [ -n "$zpid" ] && kill -9 "$zpid" 2>/dev/null || true
  [ -n "$lpid" ] && kill "$lpid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/data" "$tmp/home" "$renders"
echo '{"language":"en"}' >"$tmp/data/settings.json"
export ZOREL_DATA_DIR="$tmp/data" KAVO_CORE="$standin" ZOREL_NO_PROBE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
export ZOREL_TRACE_URL="http://127.0.0.1:9/cdn-cgi/trace" ZOREL_ASN_URL="https://127.0.0.1:9/asn.mmdb"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
chmod 700 "$tmp"

start_a11y_bus "$launcher"
"$zorel" >"$tmp/zorel.log" 2>&1 &
zpid=$!
app=Zorel
shot() { timeout 20 "$helper" shot "$renders/$1.png" >/dev/null 2>&1 || true; }
dump() { "${a11y[@]}" dump "$app" 2>/dev/null; }
key() {
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key --window "$win" --clearmodifiers "$1" 2>/dev/null
}
tab_is() { "${a11y[@]}" wait "$app" "${2:-30}" "page tab" "$1" selected; }

"${a11y[@]}" press "$app" 60 "push button" "Add one later" || fail "the setup could not be skipped"
win=$(xdotool search --sync --onlyvisible --name '^Zorel$' | head -1)
[ -n "$win" ] || fail "no visible window"
xdotool windowsize "$win" 1280 720 2>/dev/null
xdotool windowmove "$win" 0 0 2>/dev/null || true

# The TV shell: the tab list and its four tabs, Home chosen.
"${a11y[@]}" wait "$app" 30 "page tab list" "Pages" || fail "no TV tab row: $(dump)"
for tab in Home Activity Providers Settings; do
  "${a11y[@]}" wait "$app" 10 "page tab" "$tab" || fail "the tab row has no $tab tab: $(dump)"
done
tab_is Home || fail "Home is not the chosen tab"
dump | grep -qP "page tab\tRoute" && fail "the TV shell shows the desktop's tabs"
shot e2e-tv-home

# Arrows along the tabs, Enter on Activity.
xdotool windowfocus --sync "$win" 2>/dev/null || true
"${a11y[@]}" focus "$app" 30 "page tab" "Home" || fail "the Home tab takes no focus"
focused_is() { dump | grep -P "page tab\t$1\t" | grep -q focused; }
wait_for 10 focused_is Home || fail "the Home tab does not have the focus: $(dump)"
key Right
wait_for 10 focused_is Activity || fail "Right did not move to the Activity tab: $(dump)"
key Return
tab_is Activity || fail "Enter did not open the Activity tab: $(dump)"
tab_is Home 1 && fail "Home is still chosen beside Activity"
shot e2e-tv-activity

# Back returns home and gives the Home tab the focus; on Home with nothing open it does nothing.
key Escape
tab_is Home || fail "Escape did not return to Home: $(dump)"
wait_for 10 focused_is Home || fail "Escape did not give the Home tab the focus: $(dump)"
key Escape
tab_is Home 5 || fail "a last Escape moved away from Home"
kill -0 "$zpid" || fail "zorel-tv ended"
xdotool search --onlyvisible --name '^Zorel$' >/dev/null || fail "Escape on Home hid the window"
echo "1 passed, 0 failed"
