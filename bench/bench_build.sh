# The dulp that a benchmark drives, and the library it loads. Source it from
# the top of the source tree, then call:
#   bench_dulp   sets dulp (the program), library (the engine it loads) and
#                build (the build directory, empty for BENCH_DULP)
# Where they come from, the first that applies:
#   BENCH_DULP      that dulp as it is (another version's build, to set two
#                   side by side); the library is the one it is linked with
#   BENCH_PREBUILT  a build directory, taken as it is, without building
#   otherwise       a Release build of dulp (no tests) in BENCH_BUILD_DIR
#                   (default build/bench), with JOBS build jobs (default 3)
# It exits the script when the given dulp is no executable or the build fails.

bench_dulp() {
  if [ -n "${BENCH_DULP:-}" ]; then
    dulp=$BENCH_DULP
    [ -x "$dulp" ] || { echo "BENCH_DULP: $dulp is not an executable" >&2; exit 1; }
    echo "=== driving $dulp ===" >&2
    build=
    library=$(ldd "$dulp" | awk '$1 ~ /^libdulpcore\.so/ { print $3; exit }')
    return 0
  fi
  if [ -n "${BENCH_PREBUILT:-}" ]; then
    build=$BENCH_PREBUILT
  else
    build=${BENCH_BUILD_DIR:-"$PWD/build/bench"}
    echo "=== building dulp (Release) in $build ===" >&2
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null || exit 1
    cmake --build "$build" --target dulp -j "${JOBS:-3}" >/dev/null || exit 1
  fi
  dulp="$build/host/dulp"
  library="$build/libdulpcore.so"
}

#   bench_echo_nginx  for a benchmark against nginx with its echo module:
#                sets echo_module (or exits when it is not installed), sources
#                scripts/nginx.sh and scripts/stop_at_exit.sh, and sets tmp (a
#                temporary directory removed at exit) and port (a free one)
bench_echo_nginx() {
  echo_module=/usr/lib/nginx/modules/ngx_http_echo_module.so
  [ -f "$echo_module" ] || { echo "nginx's echo module is not installed" >&2; exit 1; }
  . scripts/nginx.sh
  . scripts/stop_at_exit.sh
  tmp=$(mktemp -d)
  remove_at_exit "$tmp"
  port=$(nginx_free_port)
}
