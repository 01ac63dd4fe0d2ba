# Sourced by the transfer benchmarks: random files and an nginx on 127.0.0.1 serving them.

# random_file PATH BYTES: a file of random bytes, kept when one of that size is already there.
random_file() {
  [[ -f $1 && $(stat -c %s "$1") -eq $2 ]] && return
  mkdir -p "$(dirname "$1")"
  head -c "$2" /dev/urandom >"$1"
}

# tls_files WORK: a test root WORK/tls/root.pem and a certificate for 127.0.0.1 issued by it
# (WORK/tls/server.pem, .key), made once and kept. Clients trust the root only when told to:
# curl --cacert, aria2c --ca-certificate, our drivers DZ_BENCH_ROOTS.
tls_files() {
  local dir=$1/tls
  [[ -f $dir/server.pem && -f $dir/root.pem ]] && return
  mkdir -p "$dir"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
    -keyout "$dir/root.key" -out "$dir/root.pem" -subj "/CN=DiroZadorira benchmark root" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$dir/server.key" \
    -out "$dir/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
  printf '%s\n' subjectAltName=IP:127.0.0.1 basicConstraints=critical,CA:FALSE \
    keyUsage=critical,digitalSignature extendedKeyUsage=serverAuth >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/root.pem" -CAkey "$dir/root.key" \
    -CAcreateserial -days 3650 -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
}

# serve_files WORK PORT [SERVER_LINES] [SCHEME]: nginx serving WORK/www on 127.0.0.1:PORT, with its
# files under WORK/nginx and extra lines for its server block; stopped when the script exits.
# SCHEME https serves over TLS with the certificate of tls_files.
serve_files() {
  local work=$1 port=$2 extra=${3:-} listen
  listen="listen 127.0.0.1:$port;"
  if [[ ${4:-http} == https ]]; then
    tls_files "$work"
    listen="listen 127.0.0.1:$port ssl; ssl_certificate $work/tls/server.pem; ssl_certificate_key $work/tls/server.key;"
  fi
  mkdir -p "$work/www" "$work/nginx/tmp"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 4;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 10000;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  types { application/octet-stream bin; }
  server {
    $listen
    root $work/www;
    $extra
  }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx"
  trap "kill \"\$(cat '$work/nginx/nginx.pid')\" 2>/dev/null || true" EXIT
  sleep 0.5
}
