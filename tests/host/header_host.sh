#!/usr/bin/env bash
# Runs the C host built from the public header alone against a private
# nginx on 127.0.0.1, started from a config written to a temporary folder.
#   header_host.sh HEADER_HOST SOURCE_DIR
set -euo pipefail
host=$1
source_dir=$2
# shellcheck source=../../scripts/nginx.sh
source "$source_dir/scripts/nginx.sh"
tmp=$(mktemp -d)
trap 'nginx_stop; rm -rf "$tmp"' EXIT
port=$(nginx_free_port)
nginx_write_conf "$tmp" "$port" 64
echo "home" >"$tmp/www/index.html"
mkdir -p "$tmp/results"
nginx_start "$tmp" "$port"
"$host" "$port" "$tmp/results"
