// Time and peak memory of preparing and releasing a run's data for many
// virtual users: a test of 10 pages with generated parameters, 100
// iterations per user, in the default (timings) layout.
//
//   vuser_prepare_run [users...]      default: 1000 10000
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/CTestSet.h"

namespace {

std::string BenchText() {
  std::string text = "[general]\nrequests=100\n";
  for (int p = 0; p < 10; ++p) {
    text += "[page" + std::to_string(p) + "]\n";
    text += "id=x&$Seq(id,1,1000)\nn=$NRand(1,100)\ns=$ARand(5,10)\n";
    text += "$exportvar=sid,/sid=(\\d+)/,$1\n";
  }
  return text;
}

int64_t PeakKilobytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<int64_t>(usage.ru_maxrss);
}

}  // namespace

int main(int argc, char** argv) {
  std::string text = BenchText();
  int count = argc > 1 ? argc - 1 : 2;
  for (int i = 0; i < count; ++i) {
    int users = argc > 1 ? std::atoi(argv[i + 1]) : (i == 0 ? 1000 : 10000);
    CTestSet set;
    if (!set.ParseText("", text.c_str())) return 1;
    set.clients = users;
    int64_t before = PeakKilobytes();
    auto start = std::chrono::steady_clock::now();
    if (!set.PrepareRun()) return 1;
    auto prepared = std::chrono::steady_clock::now();
    int64_t peak = PeakKilobytes();
    set.FreeRunData();
    auto released = std::chrono::steady_clock::now();
    using ms = std::chrono::duration<double, std::milli>;
    std::printf("users %6d: PrepareRun %8.1f ms, FreeRunData %8.1f ms, peak RSS +%lld KiB\n",
                users, ms(prepared - start).count(), ms(released - prepared).count(),
                static_cast<long long>(peak - before));
  }
  return 0;
}
