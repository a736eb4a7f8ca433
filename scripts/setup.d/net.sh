#!/usr/bin/env bash
# Set-up for the transport's real-peer tests: a no-login account that the
# SOCKS5 user-name tests log in to danted with. Its password is made at
# random on the first run and kept readable by root only, in the file the
# tests read; nothing is built in. Safe to run again.
set -euo pipefail
user=dulpsocks
dir=/var/lib/dulp-tests
file=$dir/$user.password
if ! id -u "$user" >/dev/null 2>&1; then
  useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
fi
install -d -m 700 "$dir"
if [ ! -s "$file" ]; then
  (umask 077; openssl rand -hex 16 > "$file")
fi
echo "$user:$(cat "$file")" | chpasswd
exit 0
