# Starts the Python peer of tests/peers, run by Debian's python3, and waits
# for it to tell its port. Source it after scripts/stop_at_exit.sh, then:
#   peer_start SOURCE_DIR MODE SCRIPT OUT [ARG...]
#       starts SOURCE_DIR/tests/peers/peer.py MODE --script SCRIPT [ARG...]
#       with its output in OUT, stopped at exit, and sets peer_port; returns
#       1 with peer_port empty when the peer has not told its port within
#       10 s (OUT then says why).
# Only loopback addresses are ever used: the peer listens on 127.0.0.1.

peer_start() {
  local source_dir=$1 mode=$2 script=$3 out=$4
  shift 4
  /usr/bin/python3 "$source_dir/tests/peers/peer.py" "$mode" --script "$script" "$@" \
    >"$out" 2>&1 &
  stop_at_exit $!
  peer_port=
  local _
  for _ in $(seq 100); do
    peer_port=$(sed -n 's/^PORT //p' "$out")
    [ -n "$peer_port" ] && return 0
    sleep 0.1
  done
  return 1
}
