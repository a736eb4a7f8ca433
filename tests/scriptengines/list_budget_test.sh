#!/usr/bin/env bash
# Script calls that add ever new names to the user's own lists, run by `dulp`
# against a private nginx on 127.0.0.1.
#   list_budget_test.sh DULP SOURCE_DIR ENGINE [LIMIT_KIB]
# ENGINE: js, vbs or pl. Ten users: user 0 calls AddRequest with a new page
# name, user 1 SetParam with a new parameter name, each up to ten million
# times; users 2 to 9 request five pages each. What the calls add counts
# against the user's script memory budget, so users 0 and 1 each get exactly
# one "Script Error: (line,position): Out of memory" at their call (shown
# once per position, as "(1 user)") long before their loops end, and the
# other users' 40 pages are all counted, and dulp's peak resident size stays
# far below what lists grown to the system's limit would take. With
# LIMIT_KIB, dulp runs under `ulimit -v LIMIT_KIB`, where such lists would
# end in the same error, only later and larger. Every wait is bounded.
. "$2/scripts/example_test.sh" "$@"
. "$2/tests/scriptengines/budget_run.sh"
budget_setup lists "${4:-}"

# The script, and the positions of the Script Error lines of users 0 and 1.
case "$engine" in
  js)
    cat >"$tmp/lists.js" <<'JS'
switch (Number(dulp.GetOpt("clid"))) {
  case 0:
    for (var i = 0; i < 10000000; i++) dulp.AddRequest('page' + i, '/login.html');
    break;
  case 1:
    for (var j = 0; j < 10000000; j++) dulp.SetParam('login', 'p' + j, 'v');
    break;
  default:
    for (var k = 0; k < 5; k++) dulp.Request('login');
}
JS
    script=$tmp/lists.js
    expected=('3,0' '6,0')
    ;;
  vbs)
    cat >"$tmp/lists.vbs" <<'VBS'
Select Case CLng(dulp.GetOpt("clid"))
  Case 0
    For i = 1 To 10000000
      dulp.AddRequest "page" & i, "/login.html"
    Next
  Case 1
    For i = 1 To 10000000
      dulp.SetParam "login", "p" & i, "v"
    Next
  Case Else
    For i = 1 To 5 : dulp.Request "login" : Next
End Select
VBS
    script=$tmp/lists.vbs
    expected=('4,6' '8,6')
    ;;
  pl)
    cat >"$tmp/lists.pl" <<'PL'
my $clid = $dulp->GetOpt("clid");
if ($clid == 0) {
  $dulp->AddRequest("page$_", "/login.html") for 1 .. 10000000;
} elsif ($clid == 1) {
  $dulp->SetParam("login", "p$_", "v") for 1 .. 10000000;
} else {
  $dulp->Request("login") for 1 .. 5;
}
PL
    script=$tmp/lists.pl
    expected=('3,0' '5,0')
    ;;
  *)
    fail "unknown engine $engine"
    ;;
esac

# Two users' budgets of 16 MiB each, with the engines, the threads and the
# other users' pages, stay well below this; lists grown to a limit do not.
peak_limit_kib=$((400 * 1024))

start=$SECONDS
budget_run lists /usr/bin/time -f %M -o "$tmp/peak"
elapsed=$((SECONDS - start))
peak_kib=$(tail -1 "$tmp/peak")
expect_out_of_memory 40
[ "$peak_kib" -lt "$peak_limit_kib" ] || fail "peak resident size $peak_kib KiB, expected below $peak_limit_kib"
echo "ok: $engine in ${elapsed} s, peak $peak_kib KiB${limit_kib:+, under ulimit -v $limit_kib KiB}"
