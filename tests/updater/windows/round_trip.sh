#!/usr/bin/env bash
# The updater's round trip under Wine: a test certificate authority and a server certificate made
# here with openssl, nginx serving a folder over HTTPS on loopback, and the Windows round-trip test
# run under Wine against it. The programs trust the authority at the path their manifest names;
# the Windows libcurl (Schannel) is given it as its CA file (CURLOPT_CAINFO).
#
#   round_trip.sh WINE64 ROUND_TRIP_TEST_EXE AUTHORITY_PATH
set -euo pipefail
wine="$1"
test_program="$2"
authority="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/round-trip-wine.XXXXXX")"
nginx_pid=""
cleanup() {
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
status=0
# By name: Schannel matches the host against the certificate's DNS names only, never an address.
ROUND_TRIP_WWW="Z:$work/www" ROUND_TRIP_URL="https://localhost:$port" \
  ROUND_TRIP_CA="Z:$work/pki/ca.crt" "$wine" "$test_program" || status=$?
if [ "$status" -ne 0 ]; then
  echo "nginx saw:" >&2
  cat "$work/nginx/access.log" >&2 || true
fi
exit "$status"
