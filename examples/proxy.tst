; A proxy, HTTPS and Basic authorization.
[general]
server=www.example.test
; a SOCKS5 proxy with an account; the password comes from the command line
proxy=socks5://tester:$gvar(proxypass)@127.0.0.1:1080
; hosts reached directly, not through the proxy
proxyexceptions=*.internal.test;127.0.0.1
bypassproxy=1
; every page over HTTPS, port 443
secure=1
; Basic authorization for the server
authorization=tester:$gvar(password)

[home]
$uri=/

[plain]
; this page over plain HTTP on port 80
$secure=1
$port=80
$uri=/status
