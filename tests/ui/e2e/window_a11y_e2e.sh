#!/usr/bin/env bash
# The real window read through the accessibility bus, as a screen reader reads it: under a
# session bus of its own, with the accessibility bus started, zorel's first-run setup lists its
# texts and buttons with their roles; "Add one later" pressed through the bus opens the main
# window, whose title bar lists its page tabs (one selected), the settings button and the
# window's controls; a tab pressed through the bus becomes the selected one. A window of the
# shared controls shows how a table (heads, rows, cells), a dialog, a switch and a segmented
# choice read, and that pressing them through the bus changes their states.
#
#   window_a11y_e2e.sh ZOREL PROBE STANDIN RENDER_DIR
set -euo pipefail
zorel=$1 probe=$2 standin=$3 renders=$4
here=$(cd "$(dirname "$0")" && pwd)
E2E_NAME="a11y e2e"
# shellcheck source=/dev/null
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
find_a11y_tools xvfb-run dbus-run-session gdbus
a11y=("$py" "$here/a11y.py")

if [ -z "${ZOREL_A11Y_INSIDE:-}" ]; then
  export ZOREL_A11Y_INSIDE=1
  exec dbus-run-session -- bash "$(dirname "$0")/xvfb.sh" bash "$0" "$@"
fi

tmp=$(mktemp -d)
zpid="" lpid="" ppid_=""
cleanup() {
  stop_own -9 "$ppid_"
  stop_own -9 "$zpid"
  stop_own -TERM "$lpid"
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

# ---- zorel: the first-run setup ----
"$zorel" >"$tmp/zorel.log" 2>&1 &
zpid=$!
app=Zorel
"${a11y[@]}" wait "$app" 60 "push button" "Add one later" || fail "the setup's skip button is not on the bus"
"${a11y[@]}" dump "$app" >"$renders/a11y-setup.txt"
# Texts and controls of the setup, each with its role.
for want in "label	Welcome to Zorel" "label	Add a source of nodes to get started." "label	Add nodes" \
            "push button	Choose file…" "push button	Add one later"; do
  grep -qF "$want" "$renders/a11y-setup.txt" || fail "the setup does not list \"$want\": $(cat "$renders/a11y-setup.txt")"
done
# The add field: Qt's own text editor, named.
grep -qE "^ *(text|entry|paragraph)	Add provider" "$renders/a11y-setup.txt" ||
  fail "the add field is not named: $(cat "$renders/a11y-setup.txt")"
# Nothing painted stays a nameless panel where text shows: no item of an unknown role.
if grep -qE "^ *(unknown|invalid)	" "$renders/a11y-setup.txt"; then fail "items of unknown role: $(cat "$renders/a11y-setup.txt")"; fi

# ---- the title bar, reached by pressing "Add one later" through the bus ----
"${a11y[@]}" press "$app" 30 "push button" "Add one later" || fail "the skip button could not be pressed"
"${a11y[@]}" wait "$app" 60 "page tab" "Proxy" selected || fail "the main window's tabs did not show"
"${a11y[@]}" dump "$app" >"$renders/a11y-titlebar.txt"
for want in "page tab list	" "page tab	Proxy" "page tab	Activity" "page tab	Provider" "page tab	Routes" \
            "push button	Settings" "push button	Minimize" "push button	Maximize" "push button	Close"; do
  grep -qF "$want" "$renders/a11y-titlebar.txt" || fail "the title bar does not list \"$want\": $(cat "$renders/a11y-titlebar.txt")"
done
grep -q "Add one later" "$renders/a11y-titlebar.txt" && fail "the setup still shows after it was skipped"
"${a11y[@]}" press "$app" 30 "page tab" "Activity" || fail "the Activity tab could not be pressed"
"${a11y[@]}" wait "$app" 30 "page tab" "Activity" selected || fail "the Activity tab did not become selected"
"${a11y[@]}" dump "$app" | grep -P "page tab\tProxy\t" | grep -qv selected || fail "the Proxy tab stayed selected"
kill -TERM "$zpid"
wait_for 30 bash -c "! kill -0 $zpid" || fail "zorel did not quit on SIGTERM"
wait "$zpid" || fail "zorel exited $? on SIGTERM"
zpid=""

# ---- a table, a dialog, a switch and a segmented choice of the shared controls ----
"$probe" >"$tmp/probe.out" 2>"$tmp/probe.log" &
ppid_=$!
probe_app=zorel-a11y-probe
"${a11y[@]}" wait "$probe_app" 60 "table" "Nodes" || fail "the probe's table is not on the bus: $(cat "$tmp/probe.log")"
"${a11y[@]}" dump "$probe_app" >"$renders/a11y-table.txt"
for want in "column header	Name" "column header	Delay" "table row	Tokyo 01 120 ms" "table cell	Tokyo 01" \
            "table cell	88 ms" "table cell	<b>x</b>" "dialog	Test settings" "check box	Test on start" \
            "radio button	Rule mode" "radio button	Global mode" "push button	Close"; do
  grep -qF "$want" "$renders/a11y-table.txt" || fail "the probe does not list \"$want\": $(cat "$renders/a11y-table.txt")"
done
# Cells are the children of their row, one level deeper.
awk -F'\t' '/table row\tOsaka 02 88 ms/ { d = match($0, /[^ ]/); row = 1; next }
            row && /table cell\tOsaka 02/ { if (match($0, /[^ ]/) == d + 2) ok = 1; exit }
            END { exit !ok }' "$renders/a11y-table.txt" || fail "the cells are not inside their row"
grep -P "table row\tOsaka 02 88 ms\t.*selected" -q "$renders/a11y-table.txt" || fail "the selected row is not selected"
"${a11y[@]}" press "$probe_app" 30 "table row" "Tokyo 01 120 ms" || fail "a row could not be pressed"
"${a11y[@]}" wait "$probe_app" 30 "table row" "Tokyo 01 120 ms" selected || fail "the pressed row did not become selected"
"${a11y[@]}" press "$probe_app" 30 "check box" "Test on start" || fail "the switch could not be pressed"
"${a11y[@]}" wait "$probe_app" 30 "check box" "Test on start" checked || fail "the switch did not turn on"
"${a11y[@]}" press "$probe_app" 30 "radio button" "Global mode" || fail "the segment could not be pressed"
"${a11y[@]}" wait "$probe_app" 30 "radio button" "Global mode" checked || fail "the segment did not become checked"
"${a11y[@]}" press "$probe_app" 30 "push button" "Close" || fail "Close could not be pressed"
wait_for 30 bash -c "! kill -0 $ppid_" || fail "the probe did not close"
wait "$ppid_" || fail "the probe exited $?"
ppid_=""
echo "1 passed, 0 failed"
