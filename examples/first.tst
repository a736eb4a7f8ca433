; A first test: 5 users each fetch the home page and the catalog 10 times.
[general]
server=127.0.0.1
port=$gvar(port,8080)
clients=5
requests=10
[home]
$uri=/index.html
[catalog]
$uri=/catalog.html
