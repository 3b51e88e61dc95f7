# Shared by the window's end-to-end scripts. Source it after setting E2E_NAME (the words that
# start every failure) and tmp (the run's folder, with zorel.log in it).

# fail WORDS...: says what went wrong, with the end of zorel's log, and ends the run.
fail() {
  echo "$E2E_NAME: $*" >&2
  echo "--- zorel log ---" >&2
  tail -40 "$tmp/zorel.log" >&2 || true
  exit 1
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

# start_a11y_bus LAUNCHER: starts the accessibility bus and waits for it; lpid is its pid.
start_a11y_bus() {
  "$1" --launch-immediately >"$tmp/launcher.log" 2>&1 &
  lpid=$!
  wait_for 30 bus_up || fail "the accessibility bus did not start: $(cat "$tmp/launcher.log")"
}
