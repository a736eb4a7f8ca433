; A small load test: every virtual user fetches a home page and a catalog
; page of a web server on this machine, over keep-alive connections.
;
;   dulp examples/sample.tst -port=8080
;
; Command-line arguments of the form -NAME=VALUE fill $gvar(NAME): port,
; clients, requests and reportdir can be given that way.

[general]
projectname=sample
server=127.0.0.1
port=$gvar(port,8080)
clients=$gvar(clients,50)
requests=$gvar(requests,20)
; Start every user at once, when the start event is signalled.
delaystart=0
; Keep the exact page times: no flooring to a multiple of 10 ms.
round=0
keepalive=1
timeout=10
; The results file goes here when a directory is given.
reportdir=$gvar(reportdir)
outfile=%n-%cx%r.xls

[home]
$uri=/index.html

[catalog]
$uri=/catalog.html
item=$NRand(1,1000)
