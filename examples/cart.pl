# The script every virtual user of examples/cart-pl.tst runs, in Perl,
# through the object $dulp: it logs in, reads its session token from the
# answer, fills its cart with that token, adds an item page at run time and
# writes notices into its log (Logit, and print, which goes there too).
use strict;
use warnings;

my $rounds = $dulp->GetOpt("requests");
my $user = $dulp->GetOpt("clid");

if (!$dulp->Request("login")) {
  $dulp->Logit("user $user: the login failed");
  exit;
}

# The login page hands out a session token in a hidden field.
my ($session) = $dulp->Response() =~ /name="session" value="([^"]*)"/;
$session = "none" unless defined $session;
$dulp->SetParam("cart", "session", $session);

# A page the test file does not know, made at run time.
$dulp->AddRequest("item", "/item.html");
$dulp->AddParam("item", "id", '$NRand(1,1000)');

my $done = 0;
for (my $i = 0; $i < $rounds && !$dulp->IsAborting(); $i++) {
  $dulp->Request("cart");
  $dulp->Request("item");
  $done++;
}
$dulp->Logit("user $user: $done rounds with session $session");
print "user $user: done\n";
