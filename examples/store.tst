; The parts of a test file: settings, included files, extra header lines,
; the three sequences and one section per page.
;
;   dulp examples/store.tst -port=8080 -user=alice
;
; A line that begins with ";" is a comment; empty lines are ignored.

[general]
projectname=shop
description=browse, search and log out
server=127.0.0.1
port=$gvar(port,8080)
clients=$gvar(clients,10)
requests=$gvar(requests,5)

[includes]
examples/shop-settings.tst

[header]
Accept-Language: en
User-Agent: dulp-shop-test

[initseq]
login

[testseq]
home
search(q=boots)
search(q=shoes,$delay=2000)
product

[finalseq]
logout

[login]
$uri=/login
$method=POST
user=$gvar(user,guest)
password=$gvar(password)

[home]
$uri=/index.html

[search]
$uri=/search?lang=en
q=shoes

[product]
$uri=/product
id=$NRand(1,500)

[logout]
$uri=/logout
