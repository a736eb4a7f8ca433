' cart.vbs: the shopping scenario in VBScript, for examples/cart-vbs.tst.
'
' Every virtual user logs in under a name of its own, reads its session
' token from the login page, adds a cart page the test file does not
' define, and then browses the catalog and puts items into its cart, once
' for each of the test's requests, until the run is aborted.
'
' A variable passed straight to a "dulp" call travels by reference, and the
' calls that want text (GetOpt, Logit, AddRequest, SetRequestOpt, AddParam,
' ResetRequest) refuse a reference with "Type mismatch". Pass such values as
' expressions: CStr(name), or a text built with &.
Option Explicit

Dim rounds, user, token, body, at, pass, item

Randomize
rounds = CLng(dulp.GetOpt("requests"))
user = "user" & dulp.GetOpt("clid")

' Log in: the login page's "user" parameter gets this user's name.
dulp.SetParam "login", "user", CStr(user)
If dulp.Request("login") = 0 Then
  dulp.Logit "login failed for " & user
Else
  ' The page carries  token="..."  somewhere in its body.
  body = dulp.Response
  at = InStr(body, "token=""")
  If at > 0 Then
    token = Mid(body, at + 7, InStr(at + 7, body, """") - at - 7)
  Else
    token = "none"
  End If

  ' The cart page exists only in this script; its token parameter carries
  ' what the login page gave.
  dulp.AddRequest "cart", "/cart.html"
  dulp.AddParam "cart", "token", "none"
  dulp.SetParam "cart", "token", CStr(token)

  For pass = 1 To rounds
    If dulp.IsAborting() <> 0 Then Exit For
    item = Int(Rnd * 1000) + 1
    dulp.SetParam "catalog", "item", CStr(item)
    dulp.Request "catalog"
    dulp.Request "cart"
  Next

  dulp.Logit CStr(user) & " shopped " & (pass - 1) & " rounds with token " & token
End If
