; Every kind of request parameter, one line each. The values are sent as
; the query string of a GET, or as the form body of a POST.
[general]
server=127.0.0.1
port=$gvar(port,8080)

[search]
$uri=/search
; literal text
lang=en
; a random number from 1 to 19, and one with a prefix: ad1 to ad99
page=$NRand(1,20)
ref=$NRand(1,100,ad)
; a random string of 8 to 15 letters and digits
token=$ARand(8,16)
; one item of a list at random; quotes keep a comma in an item
q=$LRand(shoes,boots,"red, blue")
; a counter per user: A001, A002, ... each user starts at its own offset
order=$Seq(A,001,1)
; a value of the URL parameter sid in the previous page
sid=$UrlParam(sid)
; the value of the hidden form field csrf in the previous page
csrf=$Hidden(csrf)
; group 1 of a regular expression over the previous page
item=$RegExp(/item=([0-9]+)/,$1)
; a parameter whose name comes from the previous page
field=$rxname(/name="(f_[a-z]+)"/,$1),yes
; a user variable, with a default
user=$var(login,guest)
; the user's number between a prefix and a suffix: user0@example.com, ...
mail=$clid(user,@example.com)
; the items of a list in turn
color=$list(0,red,green,blue)
; URL-escaped text: New%20York%2FNY
city=$enc<<New York/NY
; several pieces joined into one value: id-17
code=id-&$NRand(1,100)

[upload]
$uri=/upload
; the bytes of a file, sent as multipart/form-data
file=$File(examples/upload.txt,text/plain)
note=hello
