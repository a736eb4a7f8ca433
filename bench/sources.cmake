# The bench programs: every .cpp of the folder, one a line.
set(DULP_SOURCES
  net_recv_bench.cpp
  parse_long_lines.cpp
  regex_bench.cpp
  request_keepalive.cpp
  ssl_handshake_bench.cpp
  vuser_prepare_run.cpp
)
