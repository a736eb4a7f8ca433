// The engine's regular expressions against the PCRE2 interpreter (no JIT,
// match data reused) on a generated 100 KiB HTML page, with the one match in
// the last KiB and on a page without one.
#include <benchmark/benchmark.h>

// PCRE2 needs the code unit width before its header is included; 8 maps pcre2_compile, pcre2_match
// and the rest onto the 8-bit library used for the char page below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <string>

#include "patterns/CRegex.h"

namespace {

// Each pattern is written twice because CRegex takes the Perl form with delimiters and trailing
// flags, while PCRE2 takes the bare body and a separate caseless flag; the two forms must describe
// the same expression or the comparison is meaningless.
struct BenchPattern {
  const char* name;
  const char* perlForm;  // for CRegex
  const char* body;      // for PCRE2
  bool caseless;
  const char* hit;       // placed in the last KiB
};

const BenchPattern kPatterns[] = {
    {"name", "/name=\"([^\"]*)\"/", "name=\"([^\"]*)\"", false,
     "<input type=\"text\" name=\"user\" size=\"20\">"},
    {"title", "/<title>(.*?)<\\/title>/i", "<title>(.*?)<\\/title>", true,
     "<TITLE>Account overview</Title>"},
    {"value", "/value=\"(\\d+)\"/", "value=\"(\\d+)\"", false, "<option value=\"4711\">"},
    {"session", "/sessionid=([0-9A-F]{32})/", "sessionid=([0-9A-F]{32})", false,
     "<a href=\"/x?sessionid=0123456789ABCDEF0123456789ABCDEF\">"},
    {"errors", "/error|exception|failed/i", "error|exception|failed", true,
     "<p>Request FAILED</p>"},
    // Backtracking at almost every position: a greedy class loop that gives
    // back, and a counted group around a lazy loop.
    {"email", "/(\\w+)@(\\w+)\\.com/", "(\\w+)@(\\w+)\\.com", false,
     "<p>write to sales@example.com</p>"},
    {"rows", "/(?:<div class=\"row r(\\d)\">.*?<\\/div>\\s*){3}item 4711/",
     "(?:<div class=\"row r(\\d)\">.*?<\\/div>\\s*){3}item 4711", false,
     "<div class=\"row r1\">a</div>\n<div class=\"row r2\">b</div>\n"
     "<div class=\"row r3\">c</div>\nitem 4711"},
};

// Ordinary markup that none of the patterns matches.
std::string Page(const char* hit) {
  std::string page = "<html><head><meta charset=\"utf-8\"><link rel=\"stylesheet\" href=\"/s.css\">"
                     "</head><body>\n";
  int i = 0;
  // Rows fill the page to 99 KiB, so the hit, if any, starts in the last KiB; the last row may
  // overshoot slightly, and the br padding stops 16 bytes short of 100 KiB before the closing
  // tags.
  while (page.size() < 100 * 1024 - 1024) {
    char row[256];
    snprintf(row, sizeof row,
             "<div class=\"row r%d\"><span id=\"s%d\">Lorem ipsum dolor sit amet, item %d</span>"
             " <a href=\"/p/%d?sort=asc&amp;page=%d\">details</a></div>\n",
             i % 7, i, i, i, i % 13);
    page += row;
    i++;
  }
  // A null hit gives the miss page, the same filler without the matching text.
  if (hit != nullptr) page += hit;
  while (page.size() < 100 * 1024 - 16) page += "<br>\n";
  return page + "</body></html>\n";
}

void Ours(benchmark::State& state, const BenchPattern* p, bool withHit) {
  const std::string page = Page(withHit ? p->hit : nullptr);
  // Compiled once outside the timed loop, so only matching is measured.
  CRegex re(p->perlForm, kRegexPerlForm | kRegexOptimize);
  if (re.error != 0) {
    state.SkipWithError("compile failed");
    return;
  }
  RegexMatch m[10];
  int32_t found = 0;
  for (auto _ : state) {
    // Reset before every call because Match receives it by address, so each iteration starts from
    // the same capacity of 10.
    int32_t count = 10;
    found = re.Match(page.c_str(), m, &count);
    benchmark::DoNotOptimize(found);
  }
  // Checks only the last iteration's result: 1 is expected with the hit and 0 without it.
  if (found != (withHit ? 1 : 0)) state.SkipWithError("wrong result");
}

void Pcre(benchmark::State& state, const BenchPattern* p, bool withHit) {
  const std::string page = Page(withHit ? p->hit : nullptr);
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p->body), PCRE2_ZERO_TERMINATED,
                                 p->caseless ? PCRE2_CASELESS : 0, &code, &offset, nullptr);
  if (re == nullptr) {
    state.SkipWithError("compile failed");
    return;
  }
  // Room for 10 capture pairs, created once and reused by every iteration, so allocation stays out
  // of the timing.
  pcre2_match_data* md = pcre2_match_data_create(10, nullptr);
  int rc = 0;
  for (auto _ : state) {
    rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(page.data()), page.size(), 0, 0, md,
                     nullptr);
    benchmark::DoNotOptimize(rc);
  }
  // pcre2_match returns a positive count on a match and a negative code for no match, hence the
  // sign test; the frees below still run after a skip.
  if ((rc > 0) != withHit) state.SkipWithError("wrong result");
  pcre2_match_data_free(md);
  pcre2_code_free(re);
}

// Registers 28 benchmarks, named regex/NAME/hit, pcre2/NAME/hit and the two miss forms; &p points
// into the static array, so it stays valid while the benchmarks run.
int Register() {
  for (const BenchPattern& p : kPatterns) {
    for (bool hit : {true, false}) {
      const std::string suffix = std::string(p.name) + (hit ? "/hit" : "/miss");
      benchmark::RegisterBenchmark(("regex/" + suffix).c_str(), Ours, &p, hit);
      benchmark::RegisterBenchmark(("pcre2/" + suffix).c_str(), Pcre, &p, hit);
    }
  }
  return 0;
}

// Registration runs during static initialisation, before the main that BENCHMARK_MAIN defines
// starts parsing flags and running.
const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
