# Sourced by the transfer benchmarks: random files and an nginx on 127.0.0.1 serving them.

# random_file PATH BYTES: a file of random bytes, kept when one of that size is already there.
random_file() {
  [[ -f $1 && $(stat -c %s "$1") -eq $2 ]] && return
  mkdir -p "$(dirname "$1")"
  head -c "$2" /dev/urandom >"$1"
}

# serve_files WORK PORT [SERVER_LINES]: nginx serving WORK/www on 127.0.0.1:PORT, with its files
# under WORK/nginx and extra lines for its server block; stopped when the script exits.
serve_files() {
  local work=$1 port=$2 extra=${3:-}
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
    listen 127.0.0.1:$port;
    root $work/www;
    $extra
  }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx"
  trap "kill \"\$(cat '$work/nginx/nginx.pid')\" 2>/dev/null || true" EXIT
  sleep 0.5
}
