#!/usr/bin/env bash
# The desktop program carries nothing of the TV program: no receiver for a phone, no TV shell,
# neither in the executable nor in the window module it carries.
#
#   desktop_symbols.sh ZOREL WINDOW_MODULE
set -euo pipefail
command -v nm >/dev/null || { echo "desktop symbols: nm is missing (binutils)" >&2; exit 1; }
status=0
for f in "$@"; do
  [ -f "$f" ] || { echo "desktop symbols: $f is missing" >&2; exit 1; }
  n=$(nm -C "$f" | grep -ciE 'tvrecv|linkReceiver|tvView|tvTopBar' || true)
  if [ "$n" != 0 ]; then
    echo "desktop symbols: $f has $n symbols of the TV program:" >&2
    nm -C "$f" | grep -iE 'tvrecv|linkReceiver|tvView|tvTopBar' | head -10 >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "1 passed, 0 failed"
exit "$status"
