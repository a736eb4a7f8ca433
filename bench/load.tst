; The load benchmark's test text: every virtual user fetches one 1 KiB page
; over a keep-alive connection, with no think time and exact page times.
; bench/load_compare.sh fills port, clients, requests and page.

[general]
projectname=bench
server=127.0.0.1
port=$gvar(port,8080)
clients=$gvar(clients,1)
requests=$gvar(requests,1000)
delaystart=0
round=0
keepalive=1
timeout=10

[page]
$uri=$gvar(page,/index.html)
