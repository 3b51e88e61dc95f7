#!/usr/bin/env bash
# The TV program in a 1280 × 720 window on the stand-in core, driven as a remote drives it:
# after first-run setup the TV shell shows its four tabs (read through the accessibility bus);
# the arrow keys move along the tabs, Enter opens the Activity tab, and Escape (the remote's
# Back) returns to Home, where one more Escape changes nothing. With two node links added, the
# arrows reach the mode words on Home and Enter switches the mode (read back through
# `zorel-tv status --json`); Enter on a route group's card opens its node picker, Enter on a
# node's row makes the stand-in core's group use that node, and Escape closes the picker with
# the focus back on the card.
#
#   tv_e2e.sh ZOREL_TV STANDIN A11Y_PY RENDER_DIR HELPER
set -euo pipefail
zorel=$1 standin=$2 a11y_py=$3 renders=$4 helper=$5
E2E_NAME="tv e2e"
lib=$(cd "$(dirname "${BASH_SOURCE[0]}")/../e2e" && pwd)
# shellcheck source=/dev/null
source "$lib/lib.sh"
find_a11y_tools dbus-run-session gdbus xdotool curl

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
  stop_own -9 "$zpid"
  stop_own -TERM "$lpid"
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
tab_is Home 1 2>/dev/null && fail "Home is still chosen beside Activity"
shot e2e-tv-activity

# Back returns home and gives the Home tab the focus; on Home with nothing open it does nothing.
key Escape
tab_is Home || fail "Escape did not return to Home: $(dump)"
wait_for 10 focused_is Home || fail "Escape did not give the Home tab the focus: $(dump)"
key Escape
tab_is Home 5 || fail "a last Escape moved away from Home"
kill -0 "$zpid" || fail "zorel-tv ended"
xdotool search --onlyvisible --name '^Zorel$' >/dev/null || fail "Escape on Home hid the window"

# The item with the keyboard focus, as "role<TAB>name" (empty when none has it).
focus_now() { dump | grep -P '\t([^\t]*,)?focused(,[^\t]*)?$' | head -1 | sed -E 's/^ *//; s/\t[^\t]*$//'; }
# focus_is ROLE NAME_PATTERN: the focused item has that role and a name matching the pattern.
focus_is() { focus_now | grep -qP "^$1\t$2\$"; }
# step KEY: presses KEY and waits until the focus has moved (each arrow used here moves it).
step() {
  local before
  before=$(focus_now)
  key "$1"
  moved() { [ "$(focus_now)" != "$before" ]; }
  wait_for 10 moved || fail "$1 did not move the focus from '$before': $(dump)"
}
# step_until KEY TIMES ROLE NAME_PATTERN: presses KEY at most TIMES times until the focus is there.
step_until() {
  local n
  for ((n = 0; n < $2; n++)); do
    focus_is "$3" "$4" && return 0
    step "$1"
  done
  focus_is "$3" "$4"
}
mode_is() { "$zorel" status --json | "$py" -c 'import json, sys; sys.exit(0 if json.load(sys.stdin)["mode"] == sys.argv[1] else 1)' "$1"; }
# The node the stand-in core's group for AI uses now, read from its /proxies/<group>.
core=(curl -s --max-time 5 --unix-socket "$tmp/data/core/mihomo.sock")
ai_group() { "${core[@]}" http://core/proxies | "$py" -c '
import json, sys
g = [k for k, v in json.load(sys.stdin)["proxies"].items() if v.get("type") == "Selector" and k.startswith("AI ")]
print(g[0] if g else "")'; }
ai_now() {
  local group
  group=$(ai_group)
  [ -n "$group" ] || return 1
  "${core[@]}" "http://core/proxies/$("$py" -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$group")" |
    "$py" -c 'import json, sys; print(json.load(sys.stdin).get("now", ""))'
}

# Two node links, so the core runs and the route groups have nodes to choose from.
for link in 'socks5://127.0.0.1:1081#Tokyo-01' 'socks5://127.0.0.1:1082#Oslo-02'; do
  out=$("$zorel" providers add "$link" 2>&1) || fail "$link could not be added: $out"
done
ai_card='AI · Auto · [^\t]+'
card_shows() { dump | grep -qP "^ *push button\t$ai_card\t"; }
wait_for 30 card_shows || fail "the AI card does not show its automatic node: $(dump)"
core_runs() { "${core[@]}" http://core/proxies | grep -q Oslo-02; }
wait_for 30 core_runs || fail "the stand-in core does not have the nodes"

# From the Home tab the arrows reach a mode word, then Global in the mode words' row; Enter
# switches the mode, and Rule, reached the same way, switches it back.
xdotool windowfocus --sync "$win" 2>/dev/null || true
"${a11y[@]}" focus "$app" 30 "page tab" "Home" || fail "the Home tab takes no focus"
wait_for 10 focus_is "page tab" Home || fail "the Home tab does not have the focus: $(dump)"
step_until Down 4 "radio button" "(Rule|Global|Direct)" || fail "Down does not reach the mode words: $(dump)"
step_until Right 3 "radio button" Global || fail "Right does not reach Global among the mode words: $(dump)"
key Return
wait_for 30 mode_is global || fail "Enter on Global did not switch the mode: $("$zorel" status --json)"
"${a11y[@]}" wait "$app" 30 "radio button" "Global" checked || fail "Global is not shown chosen: $(dump)"
shot e2e-tv-mode-global
step_until Left 3 "radio button" Rule || fail "Left does not reach Rule among the mode words: $(dump)"
key Return
wait_for 30 mode_is rule || fail "Enter on Rule did not switch the mode back: $("$zorel" status --json)"
"${a11y[@]}" wait "$app" 30 "radio button" "Rule" checked || fail "Rule is not shown chosen: $(dump)"

# Down to the route group cards, along them to AI; Enter opens its node picker on the node in use.
step_until Down 3 "push button" "[^\t]+ · [^\t]+" || fail "Down does not reach the group cards: $(dump)"
step_until Right 6 "push button" "$ai_card" || fail "Right does not reach the AI card: $(dump)"
before=$(ai_now)
case "$before" in Tokyo-01*) pick=Oslo-02 ;; *) pick=Tokyo-01 ;; esac
key Return
"${a11y[@]}" wait "$app" 30 dialog AI || fail "Enter on the AI card opened no picker: $(dump)"
"${a11y[@]}" wait "$app" 30 list Nodes || fail "the picker lists no nodes: $(dump)"
wait_for 10 focus_is "radio button" "(Tokyo-01|Oslo-02)" || fail "the picker does not focus a node's row: $(dump)"
shot e2e-tv-picker
# Enter on the other node's row: the core's group uses it.
step_until Down 3 "radio button" "$pick" || step_until Up 3 "radio button" "$pick" ||
  fail "the arrows do not reach $pick's row: $(dump)"
key Return
picked() { ai_now | grep -q "^$pick"; }
wait_for 30 picked || fail "Enter on $pick did not make the core's AI group use it: now $(ai_now)"
"${a11y[@]}" wait "$app" 30 "radio button" "$pick" checked || fail "$pick is not shown chosen: $(dump)"

# Back closes the picker and the AI card has the focus again, now naming the node chosen.
key Escape
"${a11y[@]}" gone "$app" 30 dialog AI || fail "Escape did not close the picker: $(dump)"
wait_for 10 focus_is "push button" "AI · $pick" || fail "the focus is not back on the AI card: $(focus_now)"
kill -0 "$zpid" || fail "zorel-tv ended"
echo "1 passed, 0 failed"
