; A request whose body is written in the test: a here-document, ended by
; the line given after "<<", whose $ calls are filled in for every request.
[general]
server=127.0.0.1
port=$gvar(port,8080)

[order]
$uri=/api/orders
$header=Content-Type: application/json
$content=<<END
{"id": "$Seq(ord,1)", "amount": $NRand(1,100)}
END
