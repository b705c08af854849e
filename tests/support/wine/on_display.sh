#!/usr/bin/env bash
# Runs a Windows program under Wine on an X display: the one scripts/windows/test.sh keeps for the
# whole run (COUNTER_WINE_DISPLAY), or, run alone, a private Xvfb of its own.
#
#   on_display.sh WINE64 PROGRAM.exe [ARGUMENT...]
set -euo pipefail
wine="$1"
shift

if [ -n "${COUNTER_WINE_DISPLAY:-}" ]; then
  export DISPLAY="$COUNTER_WINE_DISPLAY"
  exec "$wine" "$@"
fi
command -v Xvfb >/dev/null || { echo "error: Xvfb is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/wine-display.XXXXXX")"
xvfb=""
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -br -screen 0 3200x1800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
exec 3>&-
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "error: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
"$wine" "$@"
