; The shopping scenario driven by a VBScript script (examples/cart.vbs):
; log in, read the session token, add a cart page at run time, then browse
; and fill the cart until the requests are done or the run is aborted.
;
;   dulp examples/cart-vbs.tst -port=8080
;
; Run it from the source folder, or give the script's path with
; -script=/path/to/cart.vbs. Per-user logs with the script's notices go to
; -logdir=DIR when -log=3 is given.

[general]
projectname=cart-vbs
server=127.0.0.1
port=$gvar(port,8080)
clients=$gvar(clients,50)
requests=$gvar(requests,10)
scriptfile=$gvar(script,examples/cart.vbs)
delaystart=0
round=0
keepalive=1
timeout=10
log=$gvar(log,0)
logdir=$gvar(logdir)
reportdir=$gvar(reportdir)
outfile=%n-%cx%r.xls

[login]
$uri=/login.html
user=guest

[catalog]
$uri=/catalog.html
item=1
