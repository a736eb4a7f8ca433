# Starts and stops a private nginx on a free 127.0.0.1 port, for the tests,
# the sample run and the benchmarks. Source it, then:
#   nginx_free_port                      prints a free loopback port
#   nginx_write_conf DIR PORT CONNS [MAIN [SERVER]]
#                                        writes DIR/nginx.conf: 2 workers,
#                                        keep-alive, files from DIR/www;
#                                        MAIN goes before events, SERVER
#                                        into the server block
#   nginx_start DIR PORT                 starts it, waits up to 30 s for it
#                                        (a loaded machine may be slow)
#   nginx_stop                           stops the one nginx_start started
# Only loopback addresses are ever used.

NGINX_PID=""

nginx_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

nginx_write_conf() {
  local dir=$1 port=$2 connections=$3 main=${4:-} server=${5:-}
  # nginx's workers may run as another user: the files must be readable.
  chmod 755 "$dir"
  mkdir -p "$dir/www" "$dir/logs"
  cat >"$dir/nginx.conf" <<CONF
$main
worker_processes 2;
pid $dir/nginx.pid;
error_log $dir/logs/error.log;
events { worker_connections $connections; }
http {
  access_log off;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  keepalive_requests 1000000;
  keepalive_timeout 60s;
  server {
    listen 127.0.0.1:$port backlog=4096;
    root $dir/www;
$server
  }
}
CONF
}

nginx_start() {
  local dir=$1 port=$2 bin
  bin=$(command -v nginx || echo /usr/sbin/nginx)
  if [ ! -x "$bin" ]; then
    echo "nginx is not installed" >&2
    return 1
  fi
  chmod -R a+rX "$dir/www"
  "$bin" -p "$dir" -c "$dir/nginx.conf" -g 'daemon off;' &
  NGINX_PID=$!
  for _ in $(seq 1 300); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    kill -0 "$NGINX_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "nginx did not start on 127.0.0.1:$port:" >&2
  cat "$dir/logs/error.log" >&2 2>/dev/null || true
  return 1
}

nginx_stop() {
  local pid=$NGINX_PID
  NGINX_PID=""
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}
