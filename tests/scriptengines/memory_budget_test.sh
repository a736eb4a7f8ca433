#!/usr/bin/env bash
# Scripts that grow past their user's memory budget, run by `dulp` against a
# private nginx on 127.0.0.1.
#   memory_budget_test.sh DULP SOURCE_DIR ENGINE [LIMIT_KIB]
# ENGINE: js or vbs. Ten users: users 0 to 3 each grow in their own way (one
# huge text or array asked for at once, a text doubled, an array grown, and
# growth that the script catches), users 4 to 9 request five pages each.
# Each growing user gets exactly one "Script Error: (line,0...): Out of
# memory" with the line where it was stopped (shown once per position, as
# "(1 user)"), the other users' 30 pages
# are all counted, and nothing else goes wrong. With LIMIT_KIB, dulp runs
# under `ulimit -v LIMIT_KIB`: a run whose users asked the system for what
# they asked for would fail there. Every wait is bounded.
. "$2/scripts/example_test.sh" "$@"
. "$2/tests/scriptengines/budget_run.sh"
budget_setup budget "${4:-}"

# The script, and the Script Error lines expected of users 0 to 3.
case "$engine" in
  js)
    cat >"$tmp/grow.js" <<'JS'
switch (Number(dulp.GetOpt("clid"))) {
  case 0:
    var s = 'x'.repeat(0x3fffffff);
    break;
  case 1:
    var t = 'x';
    for (;;) t += t;
  case 2:
    var a = [];
    for (;;) a.push('item ' + a.length);
  case 3:
    var u = 'y';
    while (dulp.IsAborting() == 0) { try { u += u; } catch (e) { } }
  default:
    for (var i = 0; i < 5; i++) dulp.Request('login');
}
JS
    script=$tmp/grow.js
    expected=('3,0' '7,0' '10,0' '13,0')
    ;;
  vbs)
    cat >"$tmp/grow.vbs" <<'VBS'
Select Case CLng(dulp.GetOpt("clid"))
  Case 0
    ReDim a(2147483646)
  Case 1
    s = Space(2 ^ 31 - 1)
  Case 2
    s = "x"
    Do : s = s & s : Loop
  Case 3
    On Error Resume Next
    ReDim b(0)
    Do : ReDim Preserve b(UBound(b) * 2 + 1) : Loop
  Case Else
    For i = 1 To 5 : dulp.Request "login" : Next
End Select
VBS
    script=$tmp/grow.vbs
    expected=('3,4' '5,4' '8,9' '12,9')
    ;;
  *)
    fail "unknown engine $engine"
    ;;
esac

budget_run grow
expect_out_of_memory 30
echo "ok: $engine${limit_kib:+ under ulimit -v $limit_kib KiB}"
