// A script's memory and recursion bounds: past them the script ends with
// one "Out of memory" report, and the user's thread, the process and the
// other users go on.
#include <gtest/gtest.h>

#include <thread>

#include "PerlTestHost.h"
#include "platform/ascript/ScriptMemoryBudget.h"

namespace perltest {
namespace {

struct GrowthCase {
  const char* name;
  const char16_t* code;  // after a first line that calls Echo
  ULONG line;            // the report's line (the site receives it counted from 0)
};

// Every way of growing past the budget, each on a thread with a script
// user's stack: one report on the growing line, the call before it made,
// nothing after it, the object given back.
TEST(PerlLimits, GrowthPastTheBudgetEndsTheScript) {
  const GrowthCase cases[] = {
      {"string by steps", u"my $s = ''; $s .= 'x' x 4096 while 1;", 2},
      {"doubling string", u"my $s = 'x'; $s .= $s while 1;", 2},
      {"doubling global", u"our $s = 'x'; $s = $s . $s while 1;", 2},
      {"one repetition", u"my $s = 'x' x 2**40;", 2},
      {"a number repeated", u"my $n = 7; my $s = $n x 2**40;", 2},
      {"list repetition", u"my @a = (1) x 2**36;", 2},
      {"list range", u"my $n = 2**36; my @a = (1 .. $n);", 2},
      {"sprintf", u"my $s = 'x'; $s = sprintf('%s%s', $s, $s) while 1;", 2},
      {"array of strings", u"my @a; push @a, 'x' x 1000 while 1;", 2},
      {"hash of numbers", u"my %h; my $i = 0; $h{$i++} = $i while 1;", 2},
      {"hash of long keys", u"my %h; my $i = 0; $h{('k' x 2000) . $i++} = 1 while 1;", 2},
      {"recursion", u"sub f { f() }\nf();", 2},
      {"recursion of closures", u"my $f; $f = sub { my @pad = (1) x 10; $f->() };\n$f->();", 2},
      {"recursion through sort", u"sub f { my @x = sort { f(); 0 } 1, 2 }\nf();", 2},
  };
  for (const GrowthCase& c : cases) {
    RecordingSite site;
    std::u16string code = std::u16string(u"$dulp->Echo(1);\n") + c.code + u"\n$dulp->Echo(2);";
    RunOnUserThread([&] { RunPerl(code, site); });
    ASSERT_EQ(site.errors.size(), 1u) << c.name;
    EXPECT_EQ(site.errors[0].description, u"Out of memory") << c.name;
    EXPECT_EQ(site.errors[0].line + 1, c.line) << c.name;
    EXPECT_EQ(site.dulp.CallsOf(u"Echo").size(), 1u) << c.name;
    EXPECT_EQ(site.dulp.refs, 1) << c.name;
  }
}

// What fits in the budget runs to its end: data well below it, and
// recursion a little deep.
TEST(PerlLimits, WorkWithinTheBudgetRuns) {
  const char16_t* scripts[] = {
      u"my @a = map { 'x' x 1000 } 1 .. 8000; my %h = map { $_ => $_ } 1 .. 20000;",
      u"my $s = 'x' x (4 << 20); $s .= $s; substr($s, 0, 1) = 'y';",
      u"sub depth { $_[0] ? 1 + depth($_[0] - 1) : 0 } die unless depth(2000) == 2000;",
      u"my @x = sort { $a <=> $b } map { $_ * 7 % 1000 } 1 .. 100000;",
  };
  for (const char16_t* script : scripts) {
    RecordingSite site;
    std::u16string code = std::u16string(script) + u"\n$dulp->Echo(1);";
    RunOnUserThread([&] { RunPerl(code, site); });
    EXPECT_TRUE(site.errors.empty()) << Narrow(script) << ": " << Narrow(site.errors[0].description);
    EXPECT_EQ(site.dulp.CallsOf(u"Echo").size(), 1u) << Narrow(script);
  }
}

// text without the lines a sanitizer's runtime writes ("==1234==WARNING:
// ... failed to allocate"), which are not the program's.
std::string WithoutSanitizerLines(const std::string& text) {
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(start, 2, "==") != 0) kept.append(text, start, end - start);
    start = end;
  }
  return kept;
}

// Perl itself out of memory (a request no allocator meets): one report,
// nothing on the process's own output, the object given back although the
// interpreter is left unfreed; later users' interpreters work.
TEST(PerlLimits, PerlOutOfMemoryBreaksOnlyThatInterpreter) {
  const char16_t* scripts[] = {
      u"vec(my $s, 2**41, 8) = 1;",
      u"my @a; $#a = 2**40;",
      u"my $big = 'x' x 4096; vec($big, 2**41, 8) = 1;",
  };
  for (const char16_t* script : scripts) {
    RecordingSite site;
    std::u16string code = std::u16string(u"$dulp->Echo(1);\n") + script + u"\n$dulp->Echo(2);";
    std::string written = CaptureProcessOutput([&] { RunPerl(code, site); });
    EXPECT_EQ(WithoutSanitizerLines(written), "") << Narrow(script);
    ASSERT_EQ(site.errors.size(), 1u) << Narrow(script);
    EXPECT_EQ(site.errors[0].description, u"Out of memory") << Narrow(script);
    EXPECT_EQ(site.errors[0].line, 0u) << Narrow(script);
    EXPECT_EQ(site.dulp.CallsOf(u"Echo").size(), 1u) << Narrow(script);
    EXPECT_EQ(site.dulp.refs, 1) << Narrow(script);

    RecordingSite next;
    RunPerl(u"use POSIX (); $dulp->Echo(POSIX::floor(2.5));", next);
    EXPECT_TRUE(next.errors.empty()) << Narrow(script);
    EXPECT_EQ(next.dulp.CallsOf(u"Echo").size(), 1u) << Narrow(script);
  }
}

// The interpreter's count and what the script's calls charge share the
// user's budget, the one installed for the thread: a call that the object
// refuses for want of memory ends the script as its own memory does (eval
// does not hold it), and what the host has charged leaves the interpreter
// only the rest. The count is given back when the interpreter is freed.
TEST(PerlLimits, InterpreterAndCallsShareTheUsersBudget) {
  struct Case {
    const char* name;
    size_t charged;  // by the host before the script runs
    HRESULT failure;  // of $dulp->Fail()
    const char16_t* code;
    ULONG line;  // of the "Out of memory" report; 0: the script runs to its end
  };
  // Some 10 MB of strings, and then work enough for the count to be made
  // whatever the process's size did.
  const char16_t* grow =
      u"my @a; push @a, 'x' x 100 for 1 .. 60000; my $n = 0; $n++ for 1 .. 3000000;\n"
      u"$dulp->Echo(1);";
  const size_t allButFourMiB = platform::kScriptMemoryBudget - (size_t{4} << 20);
  const Case cases[] = {
      {"call refused", 0, E_OUTOFMEMORY, u"my $n = 0;\neval { $dulp->Fail() }; $n++;\n$dulp->Echo($n);",
       2},
      {"past the rest", allButFourMiB, DISP_E_TYPEMISMATCH, grow, 1},
      {"within the budget", 0, DISP_E_TYPEMISMATCH, grow, 0},
  };
  for (const Case& c : cases) {
    RecordingSite site;
    site.dulp.failWith = c.failure;
    platform::ScriptMemoryBudget budget;
    ASSERT_TRUE(budget.Take(c.charged));
    RunOnUserThread([&] {
      platform::ThreadScriptMemoryBudgetScope installed(&budget);
      RunPerl(c.code, site);
    });
    if (c.line == 0) {
      EXPECT_TRUE(site.errors.empty()) << c.name;
      EXPECT_EQ(site.dulp.CallsOf(u"Echo").size(), 1u) << c.name;
    } else {
      ASSERT_EQ(site.errors.size(), 1u) << c.name;
      EXPECT_EQ(site.errors[0].description, u"Out of memory") << c.name;
      EXPECT_EQ(site.errors[0].line + 1, c.line) << c.name;
      EXPECT_TRUE(site.dulp.CallsOf(u"Echo").empty()) << c.name;
    }
    EXPECT_EQ(budget.Used(), c.charged) << c.name;
  }
}

// While one user grows past the budget, another's calls go on.
TEST(PerlLimits, OtherUsersGoOn) {
  RecordingSite grower, worker;
  std::thread growing([&] {
    RunOnUserThread([&] { RunPerl(u"my @a; push @a, 'y' x 512 while 1;", grower); });
  });
  RunOnUserThread([&] {
    RunPerl(u"for my $i (1 .. 200) { $dulp->Request(\"page$i\") }", worker);
  });
  growing.join();
  ASSERT_EQ(grower.errors.size(), 1u);
  EXPECT_EQ(grower.errors[0].description, u"Out of memory");
  EXPECT_TRUE(worker.errors.empty());
  EXPECT_EQ(worker.dulp.CallsOf(u"Request").size(), 200u);
}

}  // namespace
}  // namespace perltest
