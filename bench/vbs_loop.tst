; A loop-heavy VBScript for timing the VBScript interpreter: one virtual user
; runs arithmetic, comparisons, logic, string building, array writes, calls
; and Select Case in loops, and sends no request. bench/vbs_loop_ab.sh runs
; it with two builds of dulp side by side.

[general]
projectname=vbsloop
server=127.0.0.1
port=9
clients=1
requests=1
scriptfile=$inline.vbs
delaystart=0

[page]
$uri=/

[script]
Function Collatz(ByVal n)
  Dim steps
  steps = 0
  Do While n <> 1
    If n Mod 2 = 0 Then
      n = n \ 2
    Else
      n = 3 * n + 1
    End If
    steps = steps + 1
  Loop
  Collatz = steps
End Function

Dim a(999), total, i, j, s
total = 0
For i = 1 To 40000
  total = total + Collatz(i)
Next
For j = 1 To 200
  For i = 0 To 999
    a(i) = (i * j) Mod 7 + (i And 3) - (i Or 1) / 2
    If a(i) > 3 And Not (a(i) >= 100) Or i = 0 Then total = total + 1
  Next
Next
s = ""
For i = 1 To 100000
  s = Left(s & Chr(65 + i Mod 26), 50)
  Select Case i Mod 4
    Case 0: total = total + 1
    Case 1, 2: total = total - 1
    Case Else: total = total Xor 1
  End Select
  If s < "M" Then total = total + Len(s)
Next
MsgBox total & " " & s
[/script]
