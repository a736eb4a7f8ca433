; Think times, pacing and run limits.
[general]
server=127.0.0.1
port=$gvar(port,8080)
clients=20
requests=1000
; users start 50 ms apart
delaystart=50
; stop after 60 seconds, whatever is left
maxtime=60
; a think time of 1 s after every page defined below
delay=1000
; ... from which the page's own time is taken off
softdelay=1

[home]
$uri=/index.html

[search]
$uri=/search
; a think time between 500 and 1500 ms for this page only
$delay=500-1500
