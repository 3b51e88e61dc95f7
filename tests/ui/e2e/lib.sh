# Shared by the window's end-to-end scripts. Source it after setting E2E_NAME (the words that
# start every failure) and tmp (the run's folder, with zorel.log in it).

# fail WORDS...: says what went wrong, with the end of zorel's log, and ends the run.
fail() {
  echo "$E2E_NAME: $*" >&2
  echo "--- zorel log ---" >&2
  tail -40 "$tmp/zorel.log" >&2 || true
  [ -n "${zpid:-}" ] && stacks "$zpid"
  exit 1
}

# stacks PID: where a zorel that stopped answering waits: each thread's kernel wait and system
# call, and the threads' stacks when gdb is at hand. gdb itself can stop answering once attached
# (it then ignores the polite signal): it is killed 5 s after its 30.
stacks() {
  local pid=$1 t
  [ -d "/proc/$pid/task" ] || return 0
  echo "--- where zorel ($pid) waits ---" >&2
  for t in /proc/"$pid"/task/*; do
    echo "$(basename "$t") $(cat "$t/comm" 2>/dev/null): $(cat "$t/wchan" 2>/dev/null), syscall $(cut -d' ' -f1 "$t/syscall" 2>/dev/null)" >&2
  done
  if command -v gdb >/dev/null; then
    timeout -k 5 30 gdb -batch -p "$pid" -ex 'thread apply all bt 15' 2>/dev/null | grep -E '^(Thread|#)' | head -200 >&2 || true
  fi
}

# stop_own SIGNAL PID...: sends SIGNAL to each PID that is still a child of this shell, for the
# clean-ups. The shell reaps a child that ends at once, after which its number may be given to
# another process: that one is left alone.
stop_own() {
  local sig=$1 p stat fields
  shift
  for p in "$@"; do
    [ -n "$p" ] || continue
    stat=$(cat "/proc/$p/stat" 2>/dev/null) || continue
    # the fields after the command's name, which may hold spaces and parentheses: state, ppid
    read -r -a fields <<<"${stat##*) }"
    if [ "${fields[1]:-}" = "$$" ] || [ "${fields[1]:-}" = "${BASHPID:-$$}" ]; then
      kill "$sig" "$p" 2>/dev/null || true
    fi
  done
  return 0
}

# wait_for SECONDS COMMAND...: runs COMMAND every 100 ms until it succeeds.
wait_for() {
  local limit=$(($1 * 10))
  shift
  for ((i = 0; i < limit; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Asked without starting it: the session bus would otherwise start a launcher of its own.
bus_up() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus | grep -q true
}

# own_session_services: the services this session bus starts from now on take the run's own
# home and runtime folders, as exported, not those the bus itself started with. Without it
# dconf's service, started by the window's first settings write, wrote into the user's real
# ~/.config/dconf, and a window taking the system proxy over took over the desktop's own.
own_session_services() {
  local v vars=""
  for v in HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_RUNTIME_DIR; do
    [ -n "${!v:-}" ] && vars+="${vars:+, }'$v': '${!v}'"
  done
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.UpdateActivationEnvironment "{$vars}" >/dev/null ||
    fail "the session bus did not take the run's folders"
}

# start_a11y_bus LAUNCHER: points the session bus's services at the run's folders
# (own_session_services: call it after exporting HOME and the XDG folders), starts the
# accessibility bus and waits for it; lpid is its pid.
start_a11y_bus() {
  own_session_services
  "$1" --launch-immediately >"$tmp/launcher.log" 2>&1 &
  lpid=$!
  wait_for 30 bus_up || fail "the accessibility bus did not start: $(cat "$tmp/launcher.log")"
}

# find_a11y_tools TOOL...: sets py (a python3 with the AT-SPI bindings: Debian's has them, one
# earlier on the PATH may not) and launcher (the accessibility bus's), and checks that each
# TOOL is installed; says what is missing and ends the run otherwise.
find_a11y_tools() {
  py=""
  for c in /usr/bin/python3 python3; do
    if "$c" -c 'import pyatspi' 2>/dev/null; then py=$c; break; fi
  done
  launcher=""
  for l in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    if [ -x "$l" ]; then launcher=$l; break; fi
  done
  [ -n "$launcher" ] || { echo "$E2E_NAME: at-spi-bus-launcher is missing (at-spi2-core)" >&2; exit 1; }
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$E2E_NAME: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
  done
  [ -n "$py" ] || { echo "$E2E_NAME: python3-pyatspi is missing" >&2; exit 1; }
}
