#!/usr/bin/env bash
# The updater's round trip under Wine: a test certificate authority and a server certificate made
# here with openssl, nginx serving a folder over HTTPS on loopback, and the Windows round-trip test
# run under Wine against it. The programs trust the authority at the path their manifest names;
# the Windows libcurl (Schannel) is given it as its CA file (CURLOPT_CAINFO).
#
#   round_trip.sh [--real-windows] WINE64 ROUND_TRIP_TEST_EXE AUTHORITY_PATH
#
# With --real-windows the test takes the update through the program's own windows, and this
# script answers them with key presses (xdotool) on Wine's X display, which scripts/windows/test.sh
# starts and names in COUNTER_WINE_DISPLAY; without it, through the recording driver.
set -euo pipefail
real_windows=false
if [ "${1:-}" = "--real-windows" ]; then
  real_windows=true
  shift
fi
wine="$1"
test_program="$2"
authority="$3"
if $real_windows; then
  [ -n "${COUNTER_WINE_DISPLAY:-}" ] || {
    echo "error: no COUNTER_WINE_DISPLAY: run under scripts/windows/test.sh, which starts Wine on an X display" >&2
    exit 1
  }
  command -v xdotool >/dev/null || { echo "error: xdotool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
  export DISPLAY="$COUNTER_WINE_DISPLAY"
  filter="*RealWindows*"
else
  filter="*RecordingDriver*"
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/round-trip-wine.XXXXXX")"
nginx_pid=""
test_pid=""
cleanup() {
  if [ -n "$test_pid" ]; then kill "$test_pid" 2>/dev/null || true; fi
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/pki" "$work/www" "$work/nginx"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=Round Trip Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/pki/ca.key" -out "$work/pki/ca.crt" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' \
  >"$work/pki/server.ext"
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
  -keyout "$work/pki/server.key" -out "$work/pki/server.csr" 2>/dev/null
openssl x509 -req -days 2 -in "$work/pki/server.csr" -CA "$work/pki/ca.crt" \
  -CAkey "$work/pki/ca.key" -CAcreateserial -extfile "$work/pki/server.ext" \
  -out "$work/pki/server.crt" 2>/dev/null
cp "$work/pki/ca.crt" "$authority"

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { application/rss+xml xml; application/zip zip; }
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $work/pki/server.crt;
    ssl_certificate_key $work/pki/server.key;
    root $work/www;
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

# Wine sees this machine's root as drive Z:.
# By name: Schannel matches the host against the certificate's DNS names only, never an address.
ROUND_TRIP_WWW="Z:$work/www" ROUND_TRIP_URL="https://localhost:$port" \
  ROUND_TRIP_CA="Z:$work/pki/ca.crt" "$wine" "$test_program" --gtest_filter="$filter" &
test_pid=$!

# The updater's window once its title names STEP ("Round Trip — <STEP>"), given the KEYs as real
# input: the keys go to the focused window, so a window that closes on the last press takes no
# harm from that key's release.
#   answer STEP KEY...
answer() {
  local step="$1" window
  shift
  window="$(timeout 120 xdotool search --sync --onlyvisible --name "$step\$" 2>/dev/null | head -n 1)"
  if [ -z "$window" ]; then
    echo "error: no window titled '… $step' within 120 s" >&2
    return 1
  fi
  echo "'$(xdotool getwindowname "$window")' after $((SECONDS - started)) s"
  xdotool windowfocus --sync "$window" key --delay 100 "$@"
}
status=0
if $real_windows; then
  started=$SECONDS
  # The offer: Skip this version, Remind me later, Install (Tab focuses them in that order); then,
  # after the verified download, Later and Install and relaunch.
  if ! { answer "Update available" Tab Tab Tab Return && answer "Ready to install" Tab Tab Return; }; then
    status=1
    kill "$test_pid" 2>/dev/null || true
  fi
fi
wait "$test_pid" || status=$?
test_pid=""
if [ "$status" -ne 0 ]; then
  echo "nginx saw:" >&2
  cat "$work/nginx/access.log" >&2 || true
fi
exit "$status"
