#!/usr/bin/env bash
# Two real Zorel windows, each in a network namespace the test makes (joined by a veth pair),
# each on its own X server, session bus and accessibility bus. In Alpha's Settings > Nearby,
# Search finds Beta; "Send configuration" puts the offer on Beta's screen, naming Alpha, with
# the keyboard on Decline; both screens show the same code; Beta's Accept answers it and Alpha
# says Beta took it. Then Alpha sends to Beta's typed address; Beta declines, and Alpha says
# so. Needs root for the namespaces: without it the run is skipped on a developer's machine
# and fails on CI.
#
#   nearby_windows_netns_e2e.sh ZOREL HELPER STANDIN RENDER_DIR
set -euo pipefail
zorel=$1 helper=$2 standin=$3 renders=$4
here=$(cd "$(dirname "$0")" && pwd)
uie2e="$here/../ui/e2e"

# ---- one instance, inside its namespace: nearby_windows_netns_e2e.sh … inner ROLE DIR ----
if [ "${5:-}" = "inner" ]; then
  role=$6 dir=$7
  E2E_NAME="nearby e2e ($role)"
  tmp="$dir/$role"
  # shellcheck source=/dev/null
  source "$uie2e/lib.sh"
  find_a11y_tools
  a11y=("$py" "$uie2e/a11y.py")
  app=Zorel
  name=$([ "$role" = a ] && echo Alpha || echo Beta)
  mkdir -p "$tmp/data" "$tmp/home"
  chmod 700 "$tmp"
  echo "{\"language\":\"en\",\"nearby\":{\"name\":\"$name\"}}" >"$tmp/data/settings.json"
  export ZOREL_DATA_DIR="$tmp/data" KAVO_CORE="$standin" ZOREL_NO_PROBE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
  export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
    XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
  zpid="" lpid=""
  cleanup_inner() {
    if [ -n "$zpid" ]; then
      kill -9 "$zpid" 2>/dev/null || true
      wait "$zpid" 2>/dev/null || true
    fi
    pkill -9 -f "mihomo-standi[n] -d $tmp/" 2>/dev/null || true
    [ -n "$lpid" ] && kill "$lpid" 2>/dev/null || true
  }
  trap cleanup_inner EXIT
  # A step the other side waits for: a file in the shared folder.
  mark() { touch "$dir/$1"; }
  seen() { [ -e "$dir/$1" ]; }
  await() { wait_for "$1" seen "$2" || fail "the other side never got to \"$2\""; }
  # Presses an item through the bus, or clicks it with the pointer when the bus offers no action.
  press() {
    "${a11y[@]}" press "$app" "$1" "$2" "$3" 2>/dev/null && return 0
    local box
    box=$("${a11y[@]}" where "$app" "$1" "$2" "$3") || return 1
    read -r x y w h <<<"$box"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
  }
  start_a11y_bus "$launcher"
  "$zorel" >"$tmp/zorel.log" 2>&1 &
  zpid=$!
  "${a11y[@]}" press "$app" 60 "push button" "Add one later" || fail "the setup's skip button is not on the bus"
  "${a11y[@]}" wait "$app" 60 "page tab" "Proxy" selected || fail "the main window did not show"
  mark "$role.up"

  if [ "$role" = b ]; then
    # The first offer: shown with who sends it, and accepted.
    "${a11y[@]}" wait "$app" 90 "push button" "Accept" || fail "no offer reached Beta"
    "${a11y[@]}" dump "$app" >"$renders/a11y-nearby-offer.txt"
    grep -qF "wants to send you its configuration" "$renders/a11y-nearby-offer.txt" ||
      fail "the offer does not say what it is: $(grep -v filler "$renders/a11y-nearby-offer.txt")"
    grep -qP "\tAlpha\t|Alpha " "$renders/a11y-nearby-offer.txt" || fail "the offer does not name Alpha"
    # An offer comes from outside: the keyboard starts on Decline, never on Accept.
    grep -P "push button\tAccept\t" "$renders/a11y-nearby-offer.txt" | grep -q focused && fail "Accept has the keyboard"
    # The code both screens show, checked on Alpha's before Beta accepts.
    code=$(grep -oP "Check that the other screen shows \K[0-9]+" "$renders/a11y-nearby-offer.txt" | head -1)
    [ -n "$code" ] || fail "the offer shows no code to check"
    echo "$code" >"$dir/b.code.new" && mv "$dir/b.code.new" "$dir/b.code"
    "$helper" shot "$renders/nearby-offer.png" 2>/dev/null || true
    await 60 a.checked
    mark b.accepted
    "${a11y[@]}" press "$app" 20 "push button" "Accept" || fail "Accept could not be pressed"
    "${a11y[@]}" gone "$app" 30 "push button" "Accept" || fail "the offer stayed after Accept"
    # The second offer, to the typed address: declined.
    "${a11y[@]}" wait "$app" 90 "push button" "Decline" || fail "the second offer did not reach Beta"
    mark b.declined
    "${a11y[@]}" press "$app" 20 "push button" "Decline" || fail "Decline could not be pressed"
    "${a11y[@]}" gone "$app" 30 "push button" "Decline" || fail "the offer stayed after Decline"
    await 120 a.done
    exit 0
  fi

  await 60 b.up
  "${a11y[@]}" press "$app" 20 "push button" "Settings" || fail "the settings button could not be pressed"
  "${a11y[@]}" press "$app" 30 "page tab" "Nearby" || fail "the Nearby section could not be chosen"
  # Search until Beta shows (an announcement can be missed once; a search asks again).
  found=""
  for _ in 1 2 3 4 5 6; do
    press 20 "push button" "Search" || fail "Search could not be pressed"
    if "${a11y[@]}" wait "$app" 15 "push button" "Send configuration · Beta" 2>/dev/null; then
      found=1
      break
    fi
  done
  [ -n "$found" ] || fail "Search did not find Beta: $("${a11y[@]}" dump "$app" | grep -v filler)"
  "${a11y[@]}" dump "$app" >"$renders/a11y-nearby-found.txt"
  grep -qF "10.79.0.2" "$renders/a11y-nearby-found.txt" || fail "Beta's row does not show its address"
  "${a11y[@]}" press "$app" 20 "push button" "Send configuration · Beta" || fail "Send could not be pressed"
  await 60 b.code
  code=$(cat "$dir/b.code")
  "${a11y[@]}" wait "$app" 30 "label" "The other screen should show $code" ||
    fail "Alpha does not show the code Beta shows ($code): $("${a11y[@]}" dump "$app" | grep -v filler | grep -i "screen")"
  mark a.checked
  "${a11y[@]}" wait "$app" 90 "label" "Beta took it" || fail "Alpha was not told that Beta took it"
  seen b.accepted || fail "Alpha says Beta took it before Beta accepted"
  # The typed address: the same device, reached without a search.
  # Typed as a person types; on a loaded machine a key can go before the window has the keyboard,
  # so what the field holds is read back and typed again while it is not the address.
  typed=""
  for _ in 1 2 3; do
    "${a11y[@]}" focus "$app" 20 "text" "Address" || "${a11y[@]}" focus "$app" 20 "entry" "Address" ||
      fail "the address field could not take the keyboard"
    win=$(xdotool search --onlyvisible --name '^Settings$' | head -1)
    [ -n "$win" ] && xdotool windowfocus --sync "$win" 2>/dev/null || true
    xdotool key --clearmodifiers ctrl+a BackSpace
    xdotool type --delay 30 "10.79.0.2"
    if [ "$("${a11y[@]}" text "$app" 10 "text" "Address" 2>/dev/null)" = "10.79.0.2" ]; then
      typed=1
      break
    fi
  done
  [ -n "$typed" ] || fail "the address field does not hold what was typed: $("${a11y[@]}" text "$app" 5 "text" "Address")"
  "${a11y[@]}" press "$app" 20 "push button" "Send" || fail "the address's Send could not be pressed"
  "${a11y[@]}" wait "$app" 90 "label" "Beta turned it down" || fail "Alpha was not told that Beta declined"
  seen b.declined || fail "Alpha says Beta declined before Beta did"
  mark a.done
  exit 0
fi

# ---- the namespaces and the two instances ----
E2E_NAME="nearby e2e"
if [ "$(id -u)" != 0 ]; then
  if [ "${CI:-}" = true ]; then
    echo "$E2E_NAME: needs root for network namespaces" >&2
    exit 1
  fi
  echo "$E2E_NAME: skipped: needs root for network namespaces"
  exit 77
fi
for tool in ip xdotool dbus-run-session Xvfb; do
  command -v "$tool" >/dev/null || { echo "$E2E_NAME: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
mkdir -p "$renders"
dir=$(mktemp -d)
chmod 755 "$dir"
na="zn-a-$$" nb="zn-b-$$" va="zva$$" vb="zvb$$"
apid="" bpid=""
cleanup() {
  for p in "$apid" "$bpid"; do
    if [ -n "$p" ]; then
      kill "$p" 2>/dev/null || true
      wait "$p" 2>/dev/null || true
    fi
  done
  ip netns del "$na" 2>/dev/null || true
  ip netns del "$nb" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
ip netns add "$na"
ip netns add "$nb"
ip link add "$va" type veth peer name "$vb"
ip link set "$va" netns "$na"
ip link set "$vb" netns "$nb"
ip -n "$na" addr add 10.79.0.1/24 dev "$va"
ip -n "$nb" addr add 10.79.0.2/24 dev "$vb"
for ns in "$na" "$nb"; do ip -n "$ns" link set lo up; done
ip -n "$na" link set "$va" up
ip -n "$nb" link set "$vb" up

run() {
  ip netns exec "$1" env ZOREL_NEARBY_INSIDE=1 dbus-run-session -- bash "$uie2e/xvfb.sh" \
    bash "$0" "$zorel" "$helper" "$standin" "$renders" inner "$2" "$dir" >"$dir/$2.out" 2>&1
}
run "$nb" b &
bpid=$!
run "$na" a &
apid=$!
status=0
wait "$apid" || status=$?
apid=""
if [ "$status" != 0 ]; then
  kill "$bpid" 2>/dev/null || true
fi
bstatus=0
wait "$bpid" || bstatus=$?
bpid=""
if [ "$status" != 0 ] || [ "$bstatus" != 0 ]; then
  echo "--- Alpha ---" >&2
  grep -v "^ *filler" "$dir/a.out" | tail -60 >&2
  echo "--- Beta ---" >&2
  grep -v "^ *filler" "$dir/b.out" | tail -60 >&2
  # When only one side failed, the other's own log is not in its output: both, and how far each got.
  for r in a b; do
    echo "--- zorel log ($r) ---" >&2
    tail -30 "$dir/$r/zorel.log" >&2 2>/dev/null || true
  done
  echo "--- steps reached: $(cd "$dir" && ls -1 | grep -E '^[ab]\.' | tr '\n' ' ') ---" >&2
  exit 1
fi
echo "1 passed, 0 failed"
