#!/usr/bin/env bash
# A window left alone keeps its GUI thread quiet, whatever would keep it busy: the real `zorel`
# window (on a 1400 × 900 and a 1440 × 960 screen, and at phone width) and `zorel-tv`, in
# English and in Chinese, each in the scene a developer's desktop is in: a provider of 2,000
# nodes, a home folder whose shell start-up files and git configuration the developer tools
# detect, node tests answered by a loopback page, the accessibility bus running, the window
# shown with the focus. Once it has settled, its GUI thread may spend at most LIMIT % of one
# core over 15 s (its utime and stime in /proc). A busy one fails with the GUI thread's stacks,
# sampled a few times, so the loop that keeps it busy shows.
#
# Each scene runs on an X server, a session bus and an accessibility bus of its own, so that
# every window has the focus; the scenes of one language run side by side.
#
#   idle_e2e.sh ZOREL ZOREL_TV STANDIN
set -euo pipefail
zorel=$(realpath "$1") zorel_tv=$(realpath "$2") standin=$(realpath "$3")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_NAME="idle e2e"
# shellcheck source=/dev/null
source "$here/lib.sh"
find_a11y_tools dbus-run-session gdbus xdotool Xvfb awk
limit=${IDLE_E2E_LIMIT:-5}  # % of one core
measure=15                  # seconds measured once settled
settle_max=40               # seconds a window may take to settle before it is measured anyway

# Everything the program reads from the environment is set here or cleared: the desktop's own
# session (Wayland, KDE, GTK themes), proxies, agents, containers and the developer tools'
# overrides of where their files are.
clean_env=(-u WAYLAND_DISPLAY -u XDG_CURRENT_DESKTOP -u KDE_FULL_SESSION -u GTK_THEME -u QT_OPENGL
  -u LIBGL_ALWAYS_SOFTWARE -u ZOREL_SKIN_DEV -u ZOREL_SKIN_INDEX -u ZOREL_SKIN_KEY -u ZOREL_CONTAINER
  -u ZOREL_SETTINGS -u ZOREL_HANDOVER_WAIT_MS -u ZOREL_AT_LOGIN -u KAVO_DEBUG_DIR -u ZOREL_MCP_HTTP
  -u http_proxy -u https_proxy -u all_proxy -u no_proxy -u HTTP_PROXY -u HTTPS_PROXY -u ALL_PROXY
  -u NO_PROXY -u GIT_CONFIG_GLOBAL -u ZDOTDIR -u DOCKER_CONFIG -u COLIMA_HOME -u ZOREL_AGENT
  -u CLAUDECODE -u AI_AGENT -u AGENT -u NO_COLOR -u TMPDIR -u GLIBC_TUNABLES)

# ---- one scene: IDLE_E2E_SCENE=1 idle_e2e.sh ... NAME PROGRAM DATA W H (under its own X server and buses) ----
if [ -n "${IDLE_E2E_SCENE:-}" ]; then
  name=$4 program=$5 tmp=$6 want_w=$7 want_h=$8
  E2E_NAME="idle e2e: $name"
  zpid="" lpid=""
  cleanup() {
    [ -n "$zpid" ] && kill -9 "$zpid" 2>/dev/null || true
    [ -n "$lpid" ] && kill "$lpid" 2>/dev/null || true
  }
  trap cleanup EXIT
  # Where the GUI thread spends its time: its stacks sampled for 3 s (perf), else read once by
  # gdb; then every thread's wait. (gdb can hang attached to the window: it gets 10 s.)
  fail() {
    echo "$E2E_NAME: $*" >&2
    echo "--- zorel log ---" >&2
    tail -20 "$tmp/zorel.log" >&2 || true
    if [ -n "$zpid" ] && [ -d "/proc/$zpid" ]; then
      echo "--- the GUI thread ($zpid) ---" >&2
      if command -v perf >/dev/null &&
        timeout -k 2 20 perf record -q -F 250 --call-graph dwarf,16384 -t "$zpid" -o "$tmp/perf.data" -- sleep 3 >/dev/null 2>&1; then
        # The functions the thread was in, callers included, by their share of the samples; then
        # the stack of one sample whole.
        timeout -k 2 60 perf report -i "$tmp/perf.data" --stdio --children --sort symbol --percent-limit 10 -g none \
          2>/dev/null | grep -v '^#' | grep -v '^$' | head -40 >&2 || true
        echo "--- one sample ---" >&2
        timeout -k 2 60 perf script -i "$tmp/perf.data" 2>/dev/null | awk 'NF == 0 { if (n) exit; next } { n++; print }' | head -50 >&2 || true
      elif command -v gdb >/dev/null; then
        timeout -k 2 10 gdb -nx -batch -p "$zpid" -ex 'thread 1' -ex 'bt 40' </dev/null 2>/dev/null | grep -E '^#' >&2 || true
      fi
      for t in /proc/"$zpid"/task/*; do
        echo "$(basename "$t") $(cat "$t/comm" 2>/dev/null): $(cat "$t/wchan" 2>/dev/null), syscall $(cut -d' ' -f1 "$t/syscall" 2>/dev/null)" >&2
      done
    fi
    exit 1
  }
  start_a11y_bus "$launcher"
  "$program" >"$tmp/zorel.log" 2>&1 &
  zpid=$!
  visible() { xdotool search --onlyvisible --pid "$zpid" | tail -1; }
  wait_for 60 visible || fail "the window did not show"
  win=$(visible)
  if [ "$want_w" != 0 ]; then
    xdotool windowsize --sync "$win" "$want_w" "$want_h" 2>/dev/null || true
  fi
  focus() { xdotool windowfocus --sync "$win" 2>/dev/null && [ "$(xdotool getwindowfocus)" = "$win" ]; }
  wait_for 10 focus || fail "the window did not take the focus"
  # The provider's nodes reached the window's instance.
  nodes() { "$program" status --json | grep -q '"nodes": *2000'; }
  wait_for 60 nodes || fail "the instance does not show the provider's 2,000 nodes: $("$program" status --json 2>&1 | head -c 600)"
  # The developer tools found the home's start-up files: the takeover card says how many are
  # not on the proxy (read in English on the desktop, where the card shows it).
  if [ "${ZOREL_LANG:-}" = en ] && [ "$want_w" = 0 ] && [ "$program" = "$zorel" ]; then
    tools_line() { "$py" "$here/a11y.py" describe Zorel 1 "push button" "Developer setup" 2>/dev/null | grep -qE "dev tools? not on the proxy"; }
    wait_for 30 tools_line || fail "the takeover card does not show the dev tools not on the proxy: $("$py" "$here/a11y.py" dump Zorel 2>&1 | grep -iE 'tool|proxy' | head -20)"
  fi
  geometry=$(xdotool getwindowgeometry "$win" | awk '/Geometry/ { print $2 }')
  # The GUI thread is the process's first: its task id is the process's.
  ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$zpid/task/$zpid/stat"; }
  hz=$(getconf CLK_TCK)
  # Settled: the GUI thread under the limit for 3 s running (the start's reads and node tests
  # done), or the time for settling is up.
  settled=""
  for ((s = 0; s < settle_max; s += 3)); do
    t0=$(ticks)
    sleep 3
    t1=$(ticks)
    if [ $(((t1 - t0) * 100 * 100)) -le $((limit * hz * 3 * 100)) ]; then settled=1; break; fi
  done
  focus || fail "the window lost the focus"
  t0=$(ticks)
  sleep "$measure"
  t1=$(ticks)
  kill -0 "$zpid" 2>/dev/null || fail "zorel ended while left alone"
  pct=$(awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$measure" 'BEGIN { printf "%.2f", 100 * d / hz / s }')
  line="GUI thread at $pct % of a core over $measure s (limit $limit %), window $geometry$([ -n "$settled" ] && echo ", settled first" || echo ", never settled")"
  if awk -v p="$pct" -v l="$limit" 'BEGIN { exit !(p > l) }'; then fail "$line"; fi
  echo "$E2E_NAME: $line"
  kill -TERM "$zpid"
  wait_for 30 bash -c "! kill -0 $zpid" || fail "zorel did not quit on SIGTERM"
  zpid=""
  exit 0
fi

# ---- the run: one session bus for the seeding, then the scenes ----
if [ -z "${IDLE_E2E_INSIDE:-}" ]; then
  export IDLE_E2E_INSIDE=1
  exec env "${clean_env[@]}" dbus-run-session -- bash "$0" "$@"
fi

tmp=$(mktemp -d)
zpid="" spid=""
cleanup() {
  [ -n "$zpid" ] && kill -9 "$zpid" 2>/dev/null || true
  [ -n "$spid" ] && kill "$spid" 2>/dev/null || true
  jobs -p | xargs -r kill 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
chmod 700 "$tmp"

# The page node tests fetch: answers every request at once with 204.
"$py" -c '
import http.server, sys
class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(204)
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
print(server.server_address[1], flush=True)
server.serve_forever()
' >"$tmp/page.port" 2>"$tmp/page.log" &
spid=$!
wait_for 10 grep -q . "$tmp/page.port" || fail "the test page did not start: $(cat "$tmp/page.log")"
test_url="http://127.0.0.1:$(head -1 "$tmp/page.port")/generate_204"

# A developer's home: shell start-up files, a git configuration, an ssh one.
home_of() {
  local h=$1
  mkdir -p "$h/.ssh" "$h/.config"
  printf '%s\n' '# ~/.bashrc' 'export EDITOR=vi' "alias ll='ls -l'" 'export PATH="$HOME/.local/bin:$PATH"' >"$h/.bashrc"
  printf '%s\n' '# ~/.zshrc' 'export EDITOR=vi' 'setopt autocd' >"$h/.zshrc"
  printf '%s\n' '# ~/.profile' '[ -n "$BASH_VERSION" ] && [ -f "$HOME/.bashrc" ] && . "$HOME/.bashrc"' >"$h/.profile"
  printf '%s\n' '[user]' '	name = A Developer' '	email = dev@example.com' '[init]' '	defaultBranch = main' >"$h/.gitconfig"
  printf '%s\n' 'Host build' '	HostName 127.0.0.1' '	User dev' >"$h/.ssh/config"
  chmod 700 "$h/.ssh"
}

# scene_env DIR: the environment of a scene's programs, its folders all inside DIR.
scene_env() {
  local d=$1
  echo "ZOREL_DATA_DIR=$d/data" "KAVO_CORE=$standin" "ZOREL_NO_PROBE=1" "QT_QPA_PLATFORM=xcb" \
    "ZOREL_TRACE_URL=http://127.0.0.1:9/cdn-cgi/trace" "ZOREL_ASN_URL=https://127.0.0.1:9/asn.mmdb" \
    "XDG_RUNTIME_DIR=$d" "HOME=$d/home" "XDG_DATA_HOME=$d/home/.local/share" "XDG_CONFIG_HOME=$d/home/.config" \
    "XDG_CACHE_HOME=$d/home/.cache" "XDG_STATE_HOME=$d/home/.local/state" "XDG_SESSION_TYPE=x11" \
    "SHELL=/bin/bash" "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1" "NO_AT_BRIDGE=0"
}

# ---- the seed: a data folder that already holds the provider, as a user's does ----
seed=$tmp/seed
mkdir -p "$seed/data"
home_of "$seed/home"
chmod 700 "$seed"
printf '{"language": "en", "testUrl": "%s"}\n' "$test_url" >"$seed/data/settings.json"
awk 'BEGIN {
  print "proxies:"
  for (i = 0; i < 2000; i++)
    printf "  - {name: \"香港 %d | IPLC x%d\", type: ss, server: 10.1.%d.%d, port: %d, cipher: aes-128-gcm, password: idle%d, udp: true}\n",
      i, i % 3, int(i / 250) % 250, i % 250, 10000 + i, i
}' >"$tmp/nodes.yaml"
read -r -a senv <<<"$(scene_env "$seed")"
(
  export "${senv[@]}" ZOREL_LANG=en
  unset DISPLAY
  exec "$zorel" daemon
) >"$tmp/zorel.log" 2>&1 &
zpid=$!
status_ok() { env "${senv[@]}" "$zorel" status; }
wait_for 60 status_ok || fail "the seeding daemon did not answer"
env "${senv[@]}" "$zorel" providers add "$tmp/nodes.yaml" >"$tmp/add.log" 2>&1 ||
  fail "providers add failed: $(cat "$tmp/add.log")"
seeded() { env "${senv[@]}" "$zorel" status --json | grep -q '"nodes": *2000'; }
wait_for 120 seeded || fail "the provider's nodes did not arrive: $(env "${senv[@]}" "$zorel" status --json 2>&1 | head -c 600)"
kill -TERM "$zpid"
wait_for 30 bash -c "! kill -0 $zpid" || fail "the seeding daemon did not quit"
zpid=""

# ---- the scenes ----
# name program screen window-width window-height (0: the window's own size on that screen)
scenes=(
  "desktop-1400x900 $zorel 1400x900 0 0"
  "desktop-1440x960 $zorel 1440x960 0 0"
  "phone-width $zorel 1400x900 430 860"
  "tv $zorel_tv 1440x960 0 0"
)
passed=0 failed=0
for lang in ${IDLE_E2E_LANGS:-en zh}; do
  pids=()
  for s in "${scenes[@]}"; do
    read -r name program screen w h <<<"$s"
    d=$tmp/$lang-$name
    mkdir -p "$d"
    chmod 700 "$d"
    cp -a "$seed/data" "$seed/home" "$d/"
    "$py" - "$d/data/settings.json" "$lang" <<'EOF'
import json, sys
path, lang = sys.argv[1], sys.argv[2]
with open(path) as f:
    s = json.load(f)
s["language"] = lang
with open(path, "w") as f:
    json.dump(s, f, indent=2)
EOF
    read -r -a env_ <<<"$(scene_env "$d")"
    env "${env_[@]}" ZOREL_LANG="$lang" IDLE_E2E_SCENE=1 dbus-run-session -- \
      bash "$here/xvfb.sh" -s "-screen 0 ${screen}x24" bash "$0" "$zorel" "$zorel_tv" "$standin" \
      "$lang $name" "$program" "$d" "$w" "$h" >"$d/scene.out" 2>&1 &
    pids+=("$!")
  done
  for i in "${!pids[@]}"; do
    read -r name _ <<<"${scenes[$i]}"
    if wait "${pids[$i]}"; then
      passed=$((passed + 1))
      cat "$tmp/$lang-$name/scene.out"
    else
      failed=$((failed + 1))
      cat "$tmp/$lang-$name/scene.out" >&2
    fi
  done
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
