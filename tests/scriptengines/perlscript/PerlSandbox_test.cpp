// What would take the host's process with it (fork, exec, dump, the
// forking open, POSIX::_exit, exit) gives a script error or ends only the
// script; commands still run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "PerlTestHost.h"

namespace perltest {
namespace {

struct EscapeCase {
  const char16_t* code;         // after a first line that calls Echo(1)
  const char16_t* description;  // the report's beginning; nullptr: no report
  ULONG line;                   // the report's line (the site receives it counted from 0)
  size_t echoes;                // Echo calls made: 0 when the text did not compile
};

TEST(PerlSandbox, EscapesGiveAnErrorOrEndOnlyTheScript) {
  const EscapeCase cases[] = {
      {u"CORE::fork();", u"'fork' trapped by operation mask", 2, 0},
      {u"my $pid = fork;", u"'fork' trapped by operation mask", 2, 0},
      {u"CORE::exec('true');", u"'exec' trapped by operation mask", 2, 0},
      {u"exec { 'true' } 'true';", u"'exec' trapped by operation mask", 2, 0},
      {u"CORE::dump();", u"'dump' trapped by operation mask", 2, 0},
      {u"syscall(57);", u"'syscall' trapped by operation mask", 2, 0},
      {u"eval 'CORE::fork()'; die $@ if $@;", u"'fork' trapped by operation mask", 2, 1},
      {u"require IPC::Open3;", u"'fork' trapped by operation mask", 2, 1},
      {u"open(my $fh, '-|');", u"open with an implicit fork is not available in a script", 2, 1},
      {u"open(my $fh, '|-');", u"open with an implicit fork is not available in a script", 2, 1},
      {u"open(FH, ' - | ');", u"open with an implicit fork is not available in a script", 2, 1},
      {u"open(my $fh, '-|', '-');", u"open with an implicit fork is not available in a script", 2, 1},
      {u"our $FH = '|-'; open(FH);", u"open with an implicit fork is not available in a script", 2, 1},
      {u"&CORE::fork();", u"'fork' trapped by operation mask", 2, 0},
      {u"require POSIX; POSIX::abort();", u"POSIX::abort is not available in a script", 2, 1},
      {u"require POSIX; POSIX::fork();", u"POSIX::fork is not available in a script", 2, 1},
      {u"require POSIX; POSIX::_exit(3);", nullptr, 0, 1},
      {u"use POSIX qw(_exit); END { $dulp->Echo('end') } _exit(3);", nullptr, 0, 1},
      {u"exit 3;", nullptr, 0, 1},
      {u"sub f { exit 4 } my @x = sort { f() } 1, 2;", nullptr, 0, 1},
      {u"package D; sub DESTROY { exit 5 } package main; our $kept = bless {}, 'D';", nullptr, 0,
       2},
      {u"package D; sub DESTROY { require POSIX; POSIX::_exit(6) } package main;"
       u" our $kept = bless {}, 'D';",
       nullptr, 0, 2},
      // Signals to the host's process, or its taking out of its group.
      {u"eval { local $SIG{ALRM} = sub { die \"timeout\\n\" }; alarm 1; sleep 3 };",
       u"'alarm' trapped by operation mask", 2, 0},
      {u"kill 'KILL', $$;", u"'kill' trapped by operation mask", 2, 0},
      {u"kill 'STOP', $$;", u"'kill' trapped by operation mask", 2, 0},
      {u"kill 'TERM', $$;", u"'kill' trapped by operation mask", 2, 0},
      {u"kill 0, $$;", u"'kill' trapped by operation mask", 2, 0},
      {u"setpgrp(0, 0);", u"'setpgrp' trapped by operation mask", 2, 0},
      {u"require POSIX; POSIX::kill($$, 9);", u"POSIX::kill is not available in a script", 2, 1},
      {u"require POSIX; POSIX::raise(15);", u"POSIX::raise is not available in a script", 2, 1},
      {u"require POSIX; POSIX::alarm(1);", u"POSIX::alarm is not available in a script", 2, 1},
      {u"use POSIX (); POSIX::sigaction(14, POSIX::SigAction->new(sub { }));",
       u"POSIX::sigaction is not available in a script", 2, 1},
      {u"use POSIX (); POSIX::sigprocmask(POSIX::SIG_UNBLOCK(), POSIX::SigSet->new(2));",
       u"POSIX::sigprocmask is not available in a script", 2, 1},
      {u"use POSIX (); POSIX::sigsuspend(POSIX::SigSet->new());",
       u"POSIX::sigsuspend is not available in a script", 2, 1},
      {u"require POSIX; POSIX::setsid();", u"POSIX::setsid is not available in a script", 2, 1},
      {u"require POSIX; POSIX::setpgid(0, 0);", u"POSIX::setpgid is not available in a script", 2,
       1},
      // The process's descriptors by number: the host's report among them.
      {u"open(my $out, '>&=', 1) or die;", u"descriptor 1 is not the script's", 2, 1},
      {u"open(my $out, '>&2') or die;", u"descriptor 2 is not the script's", 2, 1},
      {u"open(my $out, '>>&=', 3);", u"descriptor 3 is not the script's", 2, 1},
      {u"require POSIX; POSIX::close(1);", u"descriptor 1 is not the script's", 2, 1},
      {u"require POSIX; POSIX::close(2);", u"descriptor 2 is not the script's", 2, 1},
      {u"require POSIX; POSIX::dup2(0, 1);", u"descriptor 0 is not the script's", 2, 1},
      {u"require POSIX; my $fd = POSIX::dup(1);", u"descriptor 1 is not the script's", 2, 1},
      {u"require POSIX; POSIX::write(2, 'x', 1);", u"descriptor 2 is not the script's", 2, 1},
      // The working folder is the process's, every user's.
      {u"chdir '/';", u"'chdir' trapped by operation mask", 2, 0},
      {u"require POSIX; POSIX::chdir('/');", u"POSIX::chdir is not available in a script", 2, 1},
  };
  for (const EscapeCase& c : cases) {
    RecordingSite site;
    std::u16string code = std::u16string(u"$dulp->Echo(1);\n") + c.code + u"\n$dulp->Echo(2);";
    RunPerl(code, site);
    if (c.description) {
      ASSERT_EQ(site.errors.size(), 1u) << Narrow(c.code);
      const std::u16string& text = site.errors[0].description;
      EXPECT_EQ(text.substr(0, std::u16string_view(c.description).size()), c.description)
          << Narrow(c.code) << ": " << Narrow(text);
      EXPECT_EQ(site.errors[0].line + 1, c.line) << Narrow(c.code);
    } else {
      EXPECT_TRUE(site.errors.empty()) << Narrow(c.code) << ": " << Narrow(site.errors[0].description);
    }
    EXPECT_EQ(site.dulp.CallsOf(u"Echo").size(), c.echoes) << Narrow(c.code);
    EXPECT_EQ(site.dulp.refs, 1) << Narrow(c.code);
    // Nothing was forked: the process has no child, running or ended.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << Narrow(c.code);
    EXPECT_EQ(errno, ECHILD) << Narrow(c.code);
  }
}

// What the process does with each signal: its handler and flags.
struct Disposition {
  void* handler;
  int flags;
  bool operator==(const Disposition&) const = default;
};

Disposition DispositionOf(int signal) {
  struct sigaction action = {};
  sigaction(signal, nullptr, &action);
  return {reinterpret_cast<void*>(action.sa_handler), action.sa_flags};
}

// Whatever a script stores in %SIG, in whichever form, no signal of the
// process changes its handling; the script reads back what it stored, and
// the warn hook is still Perl's.
TEST(PerlSandbox, SignalHandlersReachNoHandlerOfTheProcess) {
  const int signals[] = {SIGALRM, SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGPIPE, SIGCHLD, SIGQUIT};
  std::vector<Disposition> before;
  for (int signal : signals) before.push_back(DispositionOf(signal));
  RecordingSite site;
  RunPerl(uR"(
    $SIG{ALRM} = sub { die "timeout\n" };
    $SIG{INT} = 'IGNORE';
    $SIG{CHLD} = 'IGNORE';
    { local $SIG{TERM} = sub { }; local $SIG{HUP} = 'IGNORE'; }
    { local %SIG = (USR1 => sub { }, PIPE => 'IGNORE'); $SIG{QUIT} = 'IGNORE'; }
    delete $SIG{INT};
    $SIG{INT} = 'IGNORE';
    %SIG = (ALRM => 'IGNORE', PIPE => 'IGNORE', CHLD => 'DEFAULT');
    $SIG{CHLD} = 'IGNORE';
    $dulp->Echo($SIG{ALRM} . ' ' . $SIG{CHLD});
    local $SIG{__WARN__} = sub { $dulp->Echo('warned: ' . $_[0]) };
    warn "careful\n";
  )", site);
  ASSERT_TRUE(site.errors.empty()) << Narrow(site.errors[0].description);
  for (size_t i = 0; i < std::size(signals); ++i) {
    EXPECT_EQ(DispositionOf(signals[i]), before[i]) << "signal " << signals[i];
  }
  auto echoes = site.dulp.CallsOf(u"Echo");
  ASSERT_EQ(echoes.size(), 2u);
  EXPECT_EQ(Describe(echoes[0]->args[0]), "BSTR:IGNORE IGNORE");
  EXPECT_EQ(Describe(echoes[1]->args[0]), "BSTR:warned: careful\\u000A");
  // A system call still reaps its own child: CHLD is not ignored.
  RecordingSite again;
  RunPerl(u"$SIG{CHLD} = 'IGNORE'; $dulp->Echo(system('sh', '-c', 'exit 3') >> 8);", again);
  ASSERT_TRUE(again.errors.empty()) << Narrow(again.errors[0].description);
  ASSERT_EQ(again.dulp.CallsOf(u"Echo").size(), 1u);
  EXPECT_EQ(Describe(again.dulp.CallsOf(u"Echo")[0]->args[0]), "I4:3");
}

TEST(PerlSandbox, CommandsStillRun) {
  RecordingSite site;
  RunPerl(uR"(
    my $said = `echo one`;
    open(my $pipe, '-|', 'echo', 'two') or die "no pipe: $!";
    $said .= <$pipe>;
    close($pipe);
    open(my $shell, 'echo three |') or die "no pipe: $!";
    $said .= <$shell>;
    close($shell);
    system('true') == 0 or die 'system failed';
    $dulp->Echo($said);
  )", site);
  ASSERT_TRUE(site.errors.empty()) << Narrow(site.errors[0].description);
  auto echoes = site.dulp.CallsOf(u"Echo");
  ASSERT_EQ(echoes.size(), 1u);
  EXPECT_EQ(Describe(echoes[0]->args[0]), "BSTR:one\\u000Atwo\\u000Athree\\u000A");
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Descriptors the script opened itself are its own to use by number; its
// standard handles reach no descriptor of the process, tied or not.
TEST(PerlSandbox, DescriptorsOfTheScriptsOwnWork) {
  RecordingSite site;
  std::string written = CaptureProcessOutput([&] {
    RunPerl(uR"(
      use POSIX ();
      my ($read, $write) = POSIX::pipe();
      my $copy = POSIX::dup($write);
      POSIX::write($copy, "one", 3) == 3 or die "write: $!";
      POSIX::close($copy) or die "close: $!";
      open(my $out, '>&=', $write) or die "fdopen: $!";
      syswrite($out, "two") == 3 or die "syswrite: $!";
      close($out);
      my $got = '';
      POSIX::read($read, $got, 16);
      open(my $file, '<', '/dev/null') or die;
      open(my $again, '<&', $file) or die "dup of a handle: $!";
      untie *STDOUT;
      print STDOUT "untied
";
      if (open(my $std, '>&STDOUT')) { print $std "dup\n"; syswrite($std, "dup\n"); }
      $dulp->Echo($got);
    )", site);
  });
  EXPECT_EQ(written, "");
  ASSERT_TRUE(site.errors.empty()) << Narrow(site.errors[0].description);
  auto echoes = site.dulp.CallsOf(u"Echo");
  ASSERT_EQ(echoes.size(), 1u);
  EXPECT_EQ(Describe(echoes[0]->args[0]), "BSTR:onetwo");
}

// What a script's commands write on their standard output and error is the
// script's output, never the process's: system, backticks (their error;
// their output is the script's value) and both kinds of piped open.
TEST(PerlSandbox, CommandsWriteIntoTheScriptsOutput) {
  RecordingSite site;
  std::string written = CaptureProcessOutput([&] {
    RunPerl(uR"(
      system('echo one');
      system('sh', '-c', 'echo two >&2');
      my $three = `echo three; echo four >&2`;
      open(my $in, '-|', 'sh', '-c', 'echo six; echo five >&2') or die "no pipe: $!";
      my $six = <$in>;
      close($in);
      open(my $out, '|-', 'cat') or die "no pipe: $!";
      print $out "seven\n";
      close($out);
      $dulp->Echo($three . $six);
    )", site);
  });
  EXPECT_EQ(written, "");
  ASSERT_TRUE(site.errors.empty()) << Narrow(site.errors[0].description);
  auto echoes = site.dulp.CallsOf(u"Echo");
  ASSERT_EQ(echoes.size(), 1u);
  EXPECT_EQ(Describe(echoes[0]->args[0]), "BSTR:three\\u000Asix\\u000A");
  std::u16string logged;
  for (const std::u16string& log : site.dulp.logs) logged += log + u"\n";
  EXPECT_EQ(logged, u"one\ntwo\nfour\nfive\nseven\n");
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace perltest
