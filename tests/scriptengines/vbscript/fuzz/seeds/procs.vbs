Sub s1(ByVal x, ByRef y)
  y = x & _
      "tail"
  Exit Sub
End Sub
Function f(n)
  If n <= 1 Then f = 1 : Exit Function
  f = n * f(n - 1)
End Function
MsgBox f(5)
