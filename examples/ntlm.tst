; NTLM authorization: the account is given as DOMAIN\user:password,
; user@DOMAIN:password or user:password. Without it, the account comes
; from the file named by the NTLM_USER_FILE environment variable.
[general]
server=intranet.example.test
authorizationtype=1
authorization=EXAMPLE\tester:$gvar(password)

[home]
$uri=/
