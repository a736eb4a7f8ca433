// The PerlScript engine as the scripting host meets it: method calls on
// $dulp, errors, output, one interpreter per user, and the abort check.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <thread>

#include "PerlTestHost.h"
#include "platform/Threads.h"
#include "platform/ascript/AbortProbe.h"
#include "platform/ascript/CActiveScriptBase.h"
#include "tests/TimeBounds.h"

namespace perltest {
namespace {


// Stops the test at once if the lookup itself fails, so the CLSID_NULL check only runs on an
// identifier that resolved.
TEST(PerlScriptEngine, IsRegisteredUnderItsProgramIdentifier) {
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"PerlScript", &clsid), S_OK);
  EXPECT_FALSE(clsid == CLSID_NULL);
}

TEST(PerlScriptEngine, MethodCallsBecomeLookupsAndInvokes) {
  RecordingSite site;
  ASSERT_EQ(RunPerl(uR"(
    $dulp->Request('home');
    my $ok = $dulp->Request('login');
    my @all = $dulp->Request('list');
    $dulp->Echo("ok=$ok n=" . scalar(@all));
  )", site), S_OK);
  ASSERT_TRUE(site.errors.empty()) << Narrow(site.errors[0].description);
  auto requests = site.dulp.CallsOf(u"Request");
  ASSERT_EQ(requests.size(), 3u);
  // A call whose value the script drops is a plain method call; one whose value goes into a scalar
  // ($ok) or a list (@all) also carries DISPATCH_PROPERTYGET.
  EXPECT_EQ(requests[0]->flags, DISPATCH_METHOD);  // value not used
  EXPECT_EQ(requests[1]->flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  EXPECT_EQ(requests[2]->flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  EXPECT_EQ(Describe(requests[0]->args[0]), "BSTR:home");
  // The Echo text shows what the calls gave back: $ok is 1 and @all holds one element, so "ok=1
  // n=1".
  EXPECT_EQ(Describe(site.dulp.CallsOf(u"Echo")[0]->args[0]), "BSTR:ok=1 n=1");
  EXPECT_EQ(site.dulp.lookups.front(), u"Request");
  // Both counts back at 1 means the engine released every reference it took to the site and to the
  // dulp item, leaving only the test's own.
  EXPECT_EQ(site.refs, 1);       // the engine let the site go
  EXPECT_EQ(site.dulp.refs, 1);  // and the item
}

// One failing script, what its single report must say, and how far it got before failing.
struct ErrorCase {
  const char* name;
  const char16_t* code;
  const char16_t* description;
  ULONG line;  // Perl's line; the site receives it counted from 0, as from every engine
  size_t callsBefore;  // stand-in calls made before the error
  bool compiling = false;  // failed while Perl compiled the text
};

// Each failing script gives exactly one report, with Perl's line and
// column 0, and nothing after the error runs.
TEST(PerlScriptEngine, EveryFailureGivesOneReport) {
  const ErrorCase cases[] = {
      {"die", u"$dulp->Echo(1);\n\ndie 'boom';\n$dulp->Echo(2);", u"boom", 3, 1},
      {"die with a line end", u"$dulp->Echo(1);\ndie \"plain\\n\";\n$dulp->Echo(2);", u"plain", 2, 1},
      {"die with an object", u"\n\ndie { code => 5 };", nullptr, 3, 0},
      {"syntax error: nothing runs", u"$dulp->Echo(1);\nmy $a = ;\n$dulp->Echo(2);",
       u"syntax error, ", 2, 0, true},
      {"strict", u"use strict;\n$dulp->Echo(1);\n$undeclared = 1;",
       u"Global symbol \"$undeclared\" requires explicit package name (did you forget to declare "
       u"\"my $undeclared\"?)", 3, 0, true},
      {"failed Invoke", u"$dulp->Echo(1);\n$dulp->Fail(5);\n$dulp->Echo(2);",
       u"Fail: Type mismatch", 2, 2},
      {"unknown method", u"\n$dulp->Nothing();", u"Unknown method \"Nothing\"", 2, 0},
      {"module not found", u"use No::Such::Module;",
       u"Can't locate No/Such/Module.pm in @INC (you may need to install the No::Such::Module "
       u"module)", 1, 0, true},
      {"fork refused", u"fork();", u"'fork' trapped by operation mask", 1, 0, true},
      {"threads refused", u"use threads;", u"threads are not available in a script", 1, 0,
       true},
  };
  for (const ErrorCase& c : cases) {
    RecordingSite site;
    EXPECT_EQ(RunPerl(c.code, site), SCRIPT_E_REPORTED) << c.name;
    ASSERT_EQ(site.errors.size(), 1u) << c.name;
    const ReportedError& e = site.errors[0];
    // Descriptions are compared as prefixes, since Perl may append more, such as a syntax error's
    // "near" text.
    if (c.description) {
      EXPECT_EQ(e.description.substr(0, std::u16string_view(c.description).size()), c.description)
          << c.name << ": " << Narrow(e.description);
    } else {
      // A null description stands for dying with a hash reference, whose text starts with
      // "HASH(0x" and then an address that differs from run to run.
      EXPECT_EQ(e.description.rfind(u"HASH(0x", 0), 0u) << c.name << ": " << Narrow(e.description);
    }
    // The site's line is zero-based, so adding 1 gives Perl's line back.
    EXPECT_EQ(e.line + 1, c.line) << c.name << ": " << Narrow(e.description);
    EXPECT_EQ(e.column, 0) << c.name;
    // A text that Perl could not compile says so, as the other engines do.
    EXPECT_EQ(e.source, c.compiling ? u"PerlScript compilation error" : u"PerlScript") << c.name;
    // Compile failures expect 0 calls: nothing in the text ran, not even the Echo before the bad
    // line.
    EXPECT_EQ(site.dulp.calls.size(), c.callsBefore) << c.name;
    EXPECT_EQ(site.dulp.refs, 1) << c.name;
  }
}

TEST(PerlScriptEngine, AFailedCallCanBeCaughtAndExitEndsOnlyTheScript) {
  RecordingSite site;
  EXPECT_EQ(RunPerl(uR"(
    eval { $dulp->Fail(1) };
    $dulp->Echo($@ =~ /^Fail: Type mismatch at script line 2\.$/ ? 'caught' : "not: $@");
    exit 3;
    $dulp->Echo('after exit');
  )", site), S_OK);
  EXPECT_TRUE(site.errors.empty());
  auto echoes = site.dulp.CallsOf(u"Echo");
  ASSERT_EQ(echoes.size(), 1u);
  EXPECT_EQ(Describe(echoes[0]->args[0]), "BSTR:caught");
}

TEST(PerlScriptEngine, TheReportCarriesTheLineText) {
  RecordingSite site;
  // The text uses CR LF line ends; the reported line text drops them but keeps the leading spaces.
  RunPerl(u"my $x = 1;\r\n  die 'here';\r\n", site);
  ASSERT_EQ(site.errors.size(), 1u);
  EXPECT_EQ(site.errors[0].lineText, u"  die 'here';");
}

// CaptureProcessOutput gives what reached the process's own output, which must be nothing;
// everything lands in dulp.logs instead.
TEST(PerlScriptEngine, OutputGoesToLogitALineAtATimeAndNeverToTheProcess) {
  RecordingSite site;
  std::string written = CaptureProcessOutput([&] {
    RunPerl(uR"(
      print "first\n";
      printf("%03d\n", 7);
      print "part ", "one";
      { local $, = '-'; local $\ = "\n"; print 'a', 'b'; }
      print STDOUT "two\nthree\n";
      warn "careful\n";
      print STDERR "to stderr\n";
      syswrite(STDOUT, "raw\n");
      my $line = <STDIN>;
      print defined $line ? "stdin has data\n" : "stdin is empty\n";
      print "\x{263A} smile\n";
      print "tail";
      END { print "from END\n" }
    )", site);
  });
  EXPECT_EQ(written, "");
  EXPECT_TRUE(site.errors.empty());
  std::vector<std::u16string> expected = {
      u"first", u"007", u"part onea-b", u"two\nthree", u"careful", u"to stderr",
      u"raw", u"stdin is empty", u"\u263A smile", u"tail", u"from END"};
  EXPECT_EQ(site.dulp.logs, expected);
}

TEST(PerlScriptEngine, CompileErrorsAndWarningsStayOffTheProcessOutput) {
  RecordingSite site;
  std::string written = CaptureProcessOutput([&] {
    RunPerl(u"use warnings;\nmy $x; my $y = $x + 1;\nsystem('true');\nmy $a = ;\n", site);
  });
  EXPECT_EQ(written, "");
  EXPECT_EQ(site.errors.size(), 1u);
}

// Two users on two threads run the same script at the same time, each with
// its own interpreter: neither sees the other's lexicals or globals.
TEST(PerlScriptEngine, UsersDoNotSeeEachOthersVariables) {
  // Each Sync waits for both threads, so each user reads its variables only after the other has
  // written its own.
  std::barrier sync(2);
  RecordingSite sites[2];
  sites[0].dulp.name = u"alice";
  sites[1].dulp.name = u"bob";
  const char16_t* code = uR"(
    our $global = $dulp->Name();
    my $lexical = $global;
    $main::counter++;
    $ENV{PERLSCRIPT_TEST_USER} = $global;
    $dulp->Sync();   # both users have set their values
    $dulp->Echo($global, $lexical, $main::counter, $ENV{PERLSCRIPT_TEST_USER});
  )";
  std::thread users[2];
  for (int i = 0; i < 2; ++i) {
    sites[i].dulp.onSync = [&] { sync.arrive_and_wait(); };
    // i is captured by value because the loop changes it before the thread reads it.
    users[i] = std::thread([&, i] { RunPerl(code, sites[i]); });
  }
  for (std::thread& t : users) t.join();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(sites[i].errors.empty()) << Narrow(sites[i].errors[0].description);
    auto echoes = sites[i].dulp.CallsOf(u"Echo");
    ASSERT_EQ(echoes.size(), 1u);
    std::string name = Narrow(sites[i].dulp.name);
    std::vector<std::string> got;
    for (const VARIANT& v : echoes[0]->args) got.push_back(Describe(v));
    // A counter of 1 for each user shows the two interpreters share no package variables.
    EXPECT_EQ(got, (std::vector<std::string>{"BSTR:" + name, "BSTR:" + name, "I4:1",
                                             "BSTR:" + name}));
  }
  // The process environment stays unset after both runs.
  EXPECT_EQ(getenv("PERLSCRIPT_TEST_USER"), nullptr);  // %ENV is the interpreter's own
}

// Written by the test thread while the user threads' checks read it, hence atomics.
struct AbortProbeState {
  std::atomic<bool> aborting{false};
  std::atomic<int64_t> sinceMs{0};
};

// Reports no abort until aborting is set; then hands back the moment the abort began, on the abort
// clock.
bool Probe(void* context, int64_t* sinceMs) {
  auto* state = static_cast<AbortProbeState*>(context);
  if (!state->aborting.load()) return false;
  *sinceMs = state->sinceMs.load();
  return true;
}

// Endless scripts end once the run has been aborting for the grace time,
// however they loop; each gives the one abort report.
TEST(PerlScriptEngine, EndlessScriptsEndOnceTheGraceIsOver) {
  // Each script loops a different way; all must still end after the grace time.
  const char16_t* scripts[] = {
      u"1 while 1;",
      u"while (1) { eval { 1 while 1 }; }",                     // an eval cannot hold it
      u"sub f { eval { $_[0] < 50 ? f($_[0] + 1) : 1 while 1 } } f(0);",  // nor nested ones
      u"$SIG{__DIE__} = sub { 1 }; for (;;) { eval { sleep 1 } }",
      u"sleep 100;",
      u"END { 1 while 1 } 1 while 1;",                          // END blocks do not run after
  };
  const size_t count = std::size(scripts);
  AbortProbeState probe;
  std::vector<RecordingSite> sites(count);
  std::vector<int64_t> endedMs(count);  // on the abort check's own clock
  std::vector<std::thread> users;
  std::atomic<int> started{0};
  for (size_t i = 0; i < count; ++i) {
    // Sync only counts starts, so the abort is raised once every script has got past its first
    // line and into its loop.
    sites[i].dulp.onSync = [&] { started.fetch_add(1); };
    users.emplace_back([&, i] {
      // The probe is installed on each user thread before the run and removed after, so it covers
      // only that run.
      SetThreadAbortProbe(Probe, &probe);
      RunPerl(std::u16string(u"$dulp->Sync();\n") + scripts[i], sites[i]);
      // Taken on the abort clock so it can be compared with abortMs.
      endedMs[i] = AbortClockMs();
      SetThreadAbortProbe(nullptr, nullptr);
    });
  }
  timebounds::WaitUntil([&] { return started.load() == static_cast<int>(count); });
  ASSERT_EQ(started.load(), static_cast<int>(count));
  int64_t abortMs = AbortClockMs();
  // sinceMs is stored before aborting, so a probe that sees aborting true also sees the right
  // start time.
  probe.sinceMs = abortMs;
  probe.aborting = true;
  for (std::thread& t : users) t.join();
  for (size_t i = 0; i < count; ++i) {
    // Each script must end no earlier than the grace time after the abort and within the slack
    // after that.
    int64_t ms = endedMs[i] - abortMs;
    EXPECT_GE(ms, kAbortGraceMs) << Narrow(scripts[i]);
    EXPECT_LT(ms, kAbortGraceMs + timebounds::kSlackMs) << Narrow(scripts[i]);
    ASSERT_EQ(sites[i].errors.size(), 1u) << Narrow(scripts[i]);
    EXPECT_EQ(sites[i].errors[0].description, CActiveScriptBase::kAbortedText);
    EXPECT_EQ(sites[i].dulp.refs, 1);
  }
}

TEST(PerlScriptEngine, AnInterruptStopsTheScriptAtOnce) {
  RecordingSite site;
  std::atomic<IActiveScript*> engine{nullptr};
  std::atomic<bool> looping{false};
  site.dulp.onSync = [&] { looping = true; };
  // RunPerl hands the engine out through its third argument so this thread can interrupt it.
  std::thread user([&] { RunPerl(u"$dulp->Sync(); 1 while 1;", site, &engine); });
  timebounds::WaitUntil([&] { return looping.load(); });
  ASSERT_TRUE(looping.load());
  // Sent from the test thread while the user thread is in its endless loop; no grace time applies,
  // unlike the abort check.
  engine.load()->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0);
  engine = nullptr;  // done with it: RunPerl may close it now
  user.join();
  ASSERT_EQ(site.errors.size(), 1u);
  EXPECT_EQ(site.errors[0].description, CActiveScriptBase::kInterruptedText);
  EXPECT_EQ(site.errors[0].line, 0u);  // the loop is on the text's first line
}

// A hundred users at once, each on a thread with the 1 MiB stack of a
// script-mode user, each with its own interpreter.
TEST(PerlScriptEngine, AHundredInterpretersRunSideBySide) {
  // pthreads are used instead of std::thread so that each thread's stack size can be set.
  constexpr int kUsers = 100;
  std::vector<RecordingSite> sites(kUsers);
  struct Job {
    RecordingSite* site;
    int index;
  };
  // jobs is filled before any thread starts, so the pointers passed to pthread_create stay valid.
  std::vector<Job> jobs;
  for (int i = 0; i < kUsers; ++i) {
    // u'0' + i % 10 is one digit character, so names run user0 to user9.
    sites[i].dulp.name = u"user" + std::u16string(1, u'0' + i % 10);
    jobs.push_back({&sites[i], i});
  }
  // Captures nothing, so it converts to the plain function pointer pthread_create needs.
  auto body = [](void* arg) -> void* {
    auto* job = static_cast<Job*>(arg);
    RunPerl(uR"(
      use strict; use warnings; use POSIX qw(floor);
      my %seen; $seen{$_ % 7}++ for 1 .. 2000;
      my $text = join ',', map { "$_=$seen{$_}" } sort keys %seen;
      (my $name = $dulp->Name()) =~ s/user//;
      $dulp->Echo(floor(2.7) . ":$text:$name");
    )", *job->site);
    return nullptr;
  };
  std::vector<pthread_t> threads(kUsers);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, platform::ThreadStackBytes(1024 * 1024));
  for (int i = 0; i < kUsers; ++i) ASSERT_EQ(pthread_create(&threads[i], &attr, body, &jobs[i]), 0);
  pthread_attr_destroy(&attr);
  for (pthread_t t : threads) pthread_join(t, nullptr);
  for (int i = 0; i < kUsers; ++i) {
    ASSERT_TRUE(sites[i].errors.empty()) << Narrow(sites[i].errors[0].description);
    auto echoes = sites[i].dulp.CallsOf(u"Echo");
    ASSERT_EQ(echoes.size(), 1u);
    // Worked numbers: 2000 = 7 * 285 + 5, so 1996 to 2000 add one each to remainders 1 to 5,
    // giving 286 for those and 285 for 0 and 6; floor(2.7) gives 2, and s/user// leaves the digit.
    EXPECT_EQ(Describe(echoes[0]->args[0]),
              "BSTR:2:0=285,1=286,2=286,3=286,4=286,5=286,6=285:" + std::to_string(i % 10));
    EXPECT_EQ(sites[i].dulp.refs, 1);
  }
}

}  // namespace
}  // namespace perltest
