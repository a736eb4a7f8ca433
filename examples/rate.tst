; Pacing by rate: 360 pages per hour per user, a page every 10 s.
[general]
server=127.0.0.1
port=$gvar(port,8080)
clients=10
requests=30
rate=360

[home]
$uri=/index.html
