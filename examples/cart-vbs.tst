; A script-mode load test in VBScript: instead of walking sequences, every
; virtual user runs examples/cart.vbs, which logs in, reads its session token
; from the answer, fills its cart with that token, adds an item page at run
; time and writes notices into its log.
;
;   dulp examples/cart-vbs.tst -port=8080 -log=1 -logdir=/tmp
;
; Command-line arguments of the form -NAME=VALUE fill $gvar(NAME): port,
; clients, requests (the script's rounds), script, log, logdir and reportdir
; can be given that way. A script name that holds ".vbs" runs in VBScript.

[general]
projectname=cart-vbs
server=127.0.0.1
port=$gvar(port,8080)
clients=$gvar(clients,50)
requests=$gvar(requests,5)
scriptfile=$gvar(script,examples/cart.vbs)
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

[cart]
$uri=/cart.html
session=none
