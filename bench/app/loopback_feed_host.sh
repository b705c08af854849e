# Sourced by run_benchmarks.sh: serves counter_demo_loopback_feed a signed feed that says "up to
# date", over HTTPS from nginx on 127.0.0.1:18443, with a certificate authority made for the run.
#
#   start_feed_host BUILD-DIR WORK-DIR    sets feed_host_pid; the program trusts the authority
#                                         written to BUILD-DIR/bench/app/bench-feed-ca.pem
#   stop_feed_host                        ends nginx by its process id

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/loopback_https.sh"

feed_host_port=18443
feed_host_pid=

start_feed_host() {
  local build=$1 work=$2/feed-host
  local bench_app=$build/bench/app
  mkdir -p "$work/www"
  make_loopback_pki "$work/pki" "Benchmark CA"
  cp "$work/pki/ca.crt" "$bench_app/bench-feed-ca.pem"

  # One release, older than the program: the check finds nothing newer.
  local signature
  signature=$(head -c 64 /dev/zero | base64 -w0)
  cat >"$work/www/appcast.xml" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:u="urn:counter-updater:feed:1">
  <channel>
    <title>Counter Demo</title>
    <u:application>org.counterdemo.counter</u:application>
    <u:serial>1</u:serial>
    <item>
      <title>Version 0.9</title>
      <pubDate>Tue, 04 Mar 2025 10:00:00 +0000</pubDate>
      <u:version>0.9.0</u:version>
      <u:download os="linux" arch="x86_64" url="https://127.0.0.1:$feed_host_port/counter.tar.gz"
                  length="1000" type="application/gzip" signature="$signature"/>
    </item>
  </channel>
</rss>
EOF
  "$build/tools/publisher/counter-publish" sign-feed --key "$bench_app/bench-feed-key.pem" \
    "$work/www/appcast.xml" >/dev/null

  local prefix=$work/nginx
  write_loopback_nginx_conf "$prefix" "$feed_host_port" "$work/pki" "$work/www"
  nginx -p "$prefix" -c "$prefix/nginx.conf" &
  feed_host_pid=$!
  local tries
  for tries in $(seq 100); do
    if curl -sf --cacert "$bench_app/bench-feed-ca.pem" -o /dev/null \
      "https://127.0.0.1:$feed_host_port/appcast.xml"; then
      return 0
    fi
    kill -0 "$feed_host_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "run_benchmarks: nginx did not serve the feed on port $feed_host_port:" >&2
  cat "$prefix/error.log" >&2
  stop_feed_host
  return 1
}

stop_feed_host() {
  if [[ -n $feed_host_pid ]]; then
    kill "$feed_host_pid" 2>/dev/null || true
    wait "$feed_host_pid" 2>/dev/null || true
    feed_host_pid=
  fi
}
