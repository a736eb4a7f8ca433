Option Explicit
Dim a, b(3), c()
ReDim Preserve c(5)
Const k = 10, s = "x""y"
Set o = Nothing
If a = 1 Then b(0) = 2 Else b(1) = 3
If a > 1 And Not b Then
  a = a + 1
ElseIf a Mod 2 = 0 Or a Xor 1 Then
  a = -a ^ 2 \ 3 * 4 / 5 & "z"
Else
  a = &HFF + &O17 + 1.5e3
End If
Select Case a
  Case 1, 2: a = 3
  Case Else
    a = 4
End Select
For i = 10 To 1 Step -2 : Next
For Each v In b
  Exit For
Next
Do While a < 10 : a = a + 1 : Loop
Do : a = a - 1 : Loop Until a <= 0
While a <> 0 : a = 0 : Wend
On Error Resume Next
On Error GoTo 0
Call s1(a, (b))
s1 a, b
x = dulp.GetOpt(CStr(name)) ' comment
Rem another comment
