// Parse time of test texts with one long line, by kind of line, at two or
// more line lengths: a parse linear in the line's length takes about ten
// times as long for a line ten times as long.
//
//   parse_long_lines [-k WORD] [MiB...]      default: 1 10
//
// -k runs only the kinds whose name holds WORD (each run then starts on a
// fresh heap).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/CTestSet.h"
#include "include/dulpcore.h"

namespace {

// n bytes of a piece repeated (the last copy cut short).
std::string Filled(const std::string& piece, size_t n) {
  std::string out;
  out.reserve(n + piece.size());
  while (out.size() < n) out += piece;
  out.resize(n);
  return out;
}

struct Kind {
  const char* name;
  std::string (*text)(size_t n);
};

const Kind kKinds[] = {
    {"[header] line", [](size_t n) { return "[header]\nX-Long: " + Filled("a", n) + "\n[p]\n"; }},
    {"page URI", [](size_t n) { return "[p]\n$uri=/" + Filled("a", n) + "\n"; }},
    {"page name", [](size_t n) { return "[" + Filled("a", n) + "]\n"; }},
    {"sequence line",
     [](size_t n) { return "[p]\n[testseq]\np(" + Filled("q=1,", n) + ")\n"; }},
    {"many $gvar(", [](size_t n) { return "[p]\nq=" + Filled("$gvar(x,1)", n) + ")\n"; }},
    {"parameter pieces", [](size_t n) { return "[p]\nq=" + Filled("a&", n) + "\n"; }},
    {"body with many $",
     [](size_t n) { return "[p]\n$content=<<END\n" + Filled("$x", n) + "\nEND\n"; }},
};

double ParseSeconds(const std::string& text) {
  CTestSet* set = CreateTestSet(0);
  if (set == nullptr) std::exit(1);
  const auto start = std::chrono::steady_clock::now();
  const int parsed = ParseTest(set, "", text.c_str());
  const auto end = std::chrono::steady_clock::now();
  FreeTestSet(set);
  if (parsed != 1) {
    std::fprintf(stderr, "a bench text was refused\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(end - start).count();
}

int32_t Silent(void*, const char*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> mebibytes;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "-k" && i + 1 < argc) {
      only = argv[++i];
    } else {
      mebibytes.push_back(std::atof(argv[i]));
    }
  }
  if (mebibytes.empty()) mebibytes = {1, 10};
  SetOutFunc(nullptr, Silent);  // the page-slip warnings of the texts
  for (const Kind& kind : kKinds) {
    if (std::string(kind.name).find(only) == std::string::npos) continue;
    std::printf("%-18s", kind.name);
    double first = 0;
    double last = 0;
    for (double mib : mebibytes) {
      last = ParseSeconds(kind.text(static_cast<size_t>(mib * 1048576)));
      if (first == 0) first = last;
      std::printf("  %5.3g MiB %8.3f s", mib, last);
      std::fflush(stdout);
    }
    // The last length's time against the first's.
    if (mebibytes.size() > 1 && first > 0) std::printf("  x%.1f", last / first);
    std::printf("\n");
  }
  return 0;
}
