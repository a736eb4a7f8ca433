; A script-mode load test in JScript: instead of walking sequences, every
; virtual user runs examples/shop.js, which logs in, reads its session token
; from the answer, fetches the catalog with that token, adds an item page at
; run time and writes notices into its log.
;
;   dulp examples/shop.tst -port=8080
;
; Command-line arguments of the form -NAME=VALUE fill $gvar(NAME): port,
; clients, requests (the script's rounds), script, log, logdir and reportdir
; can be given that way.

[general]
projectname=shop
server=127.0.0.1
port=$gvar(port,8080)
clients=$gvar(clients,50)
requests=$gvar(requests,5)
scriptfile=$gvar(script,examples/shop.js)
delaystart=0
round=0
keepalive=1
timeout=10
log=$gvar(log,0)
logdir=$gvar(logdir,.)
reportdir=$gvar(reportdir)
outfile=%n-%cx%r.xls

[login]
$uri=/login.html
user=shopper
pin=$NRand(1000,9999)

[catalog]
$uri=/catalog.html
session=none
