; Taking values from one response into the next request: extraction rules,
; content checks and addresses found in the previous page.
[general]
server=127.0.0.1
port=$gvar(port,8080)

[login]
$uri=/login.html
; the page fails unless its text holds "Welcome"
$fail=!/Welcome/
; the user variable account gets the link of the account page
$exportvar=account,/href="(\/account\/[0-9]+)"/,$1
; and session gets the session id
$exportvar=session,/sid=([0-9a-f]+)/,$1

[account]
; the address is the variable's value, or /account/0 without one
$uri=$var(account,/account/0)
sid=$var(session)
; the page fails when its text holds "Error" (any case)
$fail=/error/i

[form]
; the action of the form in the previous page
$uri=$action
$method=POST
csrf=$Hidden(csrf)

[next]
; the link whose anchor text is "Next page"
$uri=$href(Next page)
