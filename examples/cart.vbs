' The script every virtual user of examples/cart-vbs.tst runs, in VBScript,
' through the object "dulp": it logs in, reads its session token from the
' answer, fills its cart with that token, adds an item page at run time and
' writes notices into its log.
'
' A variable passed straight to a "dulp" call travels by reference, and the
' calls that take only text (GetOpt, Logit, AddRequest, SetRequestOpt,
' AddParam, ResetRequest) refuse a reference with "Type mismatch". Pass such
' values as expressions: CStr(name), or a text joined with &.
Option Explicit

Dim rounds, user, body, at, session, done

rounds = CLng(dulp.GetOpt("requests"))
user = dulp.GetOpt("clid")

If dulp.Request("login") <> 1 Then
  dulp.Logit "user " & user & ": the login failed"
Else
  ' The login page hands out a session token in a hidden field.
  session = "none"
  body = dulp.Response()
  at = InStr(body, "name=""session"" value=""")
  If at > 0 Then
    at = at + Len("name=""session"" value=""")
    session = Mid(body, at, InStr(at, body, """") - at)
  End If
  dulp.SetParam "cart", "session", session

  ' A page the test file does not know, made at run time.
  dulp.AddRequest "item", "/item.html"
  dulp.AddParam "item", "id", "$NRand(1,1000)"

  done = 0
  Do While done < rounds
    If dulp.IsAborting() <> 0 Then Exit Do
    dulp.Request "cart"
    dulp.Request "item"
    done = done + 1
  Loop
  dulp.Logit "user " & user & ": " & done & " rounds with session " & CStr(session)
End If
