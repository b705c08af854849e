# Sourced by scripts that serve files over HTTPS on loopback for a program under test: a
# certificate authority made for the run, and nginx in a folder of its own.
#
# make_loopback_pki DIR NAME: an authority named NAME (DIR/ca.crt, DIR/ca.key) and a certificate
#   it issued for 127.0.0.1 (DIR/server.crt, DIR/server.key).
# write_loopback_nginx_conf PREFIX PORT PKI-DIR ROOT: PREFIX/nginx.conf, which serves ROOT on
#   127.0.0.1:PORT with PKI-DIR's certificate, in the foreground, its logs and files in PREFIX.
make_loopback_pki() {
  local pki=$1 name=$2
  mkdir -p "$pki"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=$name" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$pki/ca.key" -out "$pki/ca.crt" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' \
    >"$pki/server.ext"
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 \
    -keyout "$pki/server.key" -out "$pki/server.csr" 2>/dev/null
  openssl x509 -req -days 2 -in "$pki/server.csr" -CA "$pki/ca.crt" -CAkey "$pki/ca.key" \
    -CAcreateserial -extfile "$pki/server.ext" -out "$pki/server.crt" 2>/dev/null
}

write_loopback_nginx_conf() {
  local prefix=$1 port=$2 pki=$3 root=$4
  mkdir -p "$prefix"
  cat >"$prefix/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $prefix/nginx.pid;
error_log $prefix/error.log warn;
events { worker_connections 64; }
http {
  access_log $prefix/access.log;
  client_body_temp_path $prefix/client_body;
  proxy_temp_path $prefix/proxy;
  fastcgi_temp_path $prefix/fastcgi;
  uwsgi_temp_path $prefix/uwsgi;
  scgi_temp_path $prefix/scgi;
  types { application/rss+xml xml; }
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $pki/server.crt;
    ssl_certificate_key $pki/server.key;
    root $root;
  }
}
CONF
}
