#!/usr/bin/perl
# Reads lines of "pattern<TAB>subject": a slash pattern with option letters,
# and a subject whose bytes may be written \xHH. Prints one line per input:
# "-" when the pattern does not match, "error" when it does not compile, else
# groups 0 to 9 (as many as the pattern has) as "start,end" pairs separated
# by blanks, -1 for a group that took no part.
use strict;
use warnings;

# Perl's notes on odd but valid patterns are not part of the answer.
$SIG{__WARN__} = sub { };

binmode STDIN;
binmode STDOUT;
$| = 1;
while (my $line = <STDIN>) {
    chomp $line;
    my ($pat, $subj) = split /\t/, $line, 2;
    $subj = '' unless defined $subj;
    $subj =~ s/\\x([0-9A-Fa-f]{2})/chr(hex($1))/ge;
    unless ($pat =~ m{^/(.*)/([a-z]*)$}s) {
        print "error\n";
        next;
    }
    my ($body, $flags) = ($1, $2);
    $flags =~ s/o//g;
    my $re = eval { qr/(?a$flags)$body/ };
    unless (defined $re) {
        print "error\n";
        next;
    }
    if ($subj =~ $re) {
        my $last = $#+ < 9 ? $#+ : 9;
        my @out;
        for my $g (0 .. $last) {
            my $s = defined $-[$g] ? $-[$g] : -1;
            my $e = defined $+[$g] ? $+[$g] : -1;
            $s = $e = -1 if $s == -1 || $e == -1;
            push @out, "$s,$e";
        }
        print join(' ', @out), "\n";
    } else {
        print "-\n";
    }
}
