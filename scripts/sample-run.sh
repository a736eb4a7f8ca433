#!/usr/bin/env bash
# Runs a sample load test: starts nginx on a free loopback port from a config
# written into a temporary directory, runs `dulp` on examples/sample.tst
# against it (progress on stderr, the summary report on stdout), writes the
# results file into build/sample/results and stops nginx again.
#
#   scripts/sample-run.sh [CLIENTS [REQUESTS]]
#
# Environment: SAMPLE_BUILD_DIR (default build/sample), JOBS (default: all cores).
#
# On a fresh Debian machine it first installs what is missing with apt-get
# (root or sudo) and builds the library and `dulp`.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

clients=${1:-50}
requests=${2:-20}

bash scripts/install-deps.sh

build=${SAMPLE_BUILD_DIR:-"$here/build/sample"}
echo "=== building dulp in $build ===" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDULP_TESTS=OFF >/dev/null
cmake --build "$build" --target dulp -j "${JOBS:-$(nproc)}" >/dev/null
dulp="$build/host/dulp"

nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx_bin" ] || { echo "nginx is not installed" >&2; exit 1; }

tmp=$(mktemp -d)
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
    kill "$nginx_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$nginx_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# nginx's workers may run as another user: the files must be readable.
chmod 755 "$tmp"
mkdir -p "$tmp/www" "$tmp/logs"
python3 -c 'print("<html><body>" + "x" * 998 + "</body></html>")' > "$tmp/www/index.html"
printf '<html><body><h1>Catalog</h1><p>Items 1 to 1000.</p></body></html>\n' \
  > "$tmp/www/catalog.html"
chmod -R a+rX "$tmp/www"

# A free port on the loopback interface.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

cat > "$tmp/nginx.conf" <<EOF
worker_processes 2;
pid $tmp/nginx.pid;
error_log $tmp/logs/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $tmp/body;
  proxy_temp_path $tmp/proxy;
  fastcgi_temp_path $tmp/fastcgi;
  uwsgi_temp_path $tmp/uwsgi;
  scgi_temp_path $tmp/scgi;
  keepalive_requests 1000000;
  keepalive_timeout 60s;
  server {
    listen 127.0.0.1:$port;
    root $tmp/www;
  }
}
EOF

echo "=== starting nginx on 127.0.0.1:$port ===" >&2
"$nginx_bin" -p "$tmp" -c "$tmp/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
ready=0
for _ in $(seq 1 50); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then ready=1; break; fi
  kill -0 "$nginx_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$ready" -ne 1 ]; then
  echo "nginx did not start:" >&2
  cat "$tmp/logs/error.log" >&2 || true
  exit 1
fi

results="$build/results"
mkdir -p "$results"
echo "=== dulp examples/sample.tst: $clients users x $requests iterations ===" >&2
status=0
"$dulp" examples/sample.tst -port="$port" -clients="$clients" -requests="$requests" \
  -reportdir="$results" || status=$?
echo "=== dulp exited with $status; results files in $results ===" >&2
ls -l "$results" >&2 || true
exit "$status"
