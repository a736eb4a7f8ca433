#include "scriptengines/perlscript/PerlLimits.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/ascript/ThreadStack.h"
#include "scriptengines/perlscript/PerlObjects.h"
// Perl's headers last (see PerlApi.h).
#include "scriptengines/perlscript/PerlApi.h"

namespace {

// The process's growth, since an interpreter was last counted, that has it
// counted again.
constexpr size_t kRecountGrowth = kPerlMemoryBudget / 4;
// The process's size is looked at no more often than this, by whichever
// interpreter comes first; the others take that figure.
constexpr int64_t kSampleIntervalMs = 1;
// Periodic checks after which an interpreter is counted whatever the
// process did (about a million operations), at the least; and value slots
// per check more, so that the count of a large interpreter costs its script
// no more than a few percent.
constexpr unsigned kChecksPerRecount = 1024;
constexpr size_t kSlotsPerCheck = 16;
// After a count the process's growth has the interpreter counted again no
// sooner than this many times the count's own time.
constexpr int64_t kCountTimeFactor = 20;
// Estimates for what the walk cannot see: a compiled sub's operations, an
// open handle's buffers, a compiled regular expression's program per byte
// of its pattern.
constexpr size_t kCompiledSubBytes = 512;
constexpr size_t kOpenHandleBytes = 8 * 1024;
constexpr size_t kRegexBytesPerPatternByte = 8;
// The stack a thread keeps when nested Perl calls are refused: room for the
// deepest nesting between two checks (a sort's own frame is some 12 KiB)
// and for ending the script. The sanitizers make frames larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kNativeStackReserve = 256 * 1024;
#else
constexpr size_t kNativeStackReserve = 96 * 1024;
#endif
// Perl's exit status of a script ended here (not looked at).
constexpr int kEndedStatus = 255;

// What making an interpreter takes, with room to spare, and the size of the
// pieces it is taken in: below the allocator's threshold for mapping a
// request on its own, so that they come from the thread's heap as Perl's do.
constexpr size_t kNewInterpreterBytes = size_t{2} << 20;
constexpr size_t kNewInterpreterPiece = 64 * 1024;

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The size of a value's body by its type (the head is counted apart).
size_t BodyBytes(svtype type) {
  switch (type) {
    case SVt_NV: return sizeof(NV);
    case SVt_PV: return sizeof(XPV);
    case SVt_INVLIST: return sizeof(XINVLIST);
    case SVt_PVIV: return sizeof(XPVIV);
    case SVt_PVNV: return sizeof(XPVNV);
    case SVt_PVMG: return sizeof(XPVMG);
    case SVt_REGEXP: return sizeof(regexp);
    case SVt_PVGV: return sizeof(XPVGV) + sizeof(GP);
    case SVt_PVLV: return sizeof(XPVLV);
    case SVt_PVAV: return sizeof(XPVAV);
    case SVt_PVHV: return sizeof(XPVHV);
    case SVt_PVCV: return sizeof(XPVCV);
    case SVt_PVFM: return sizeof(XPVFM);
    case SVt_PVIO: return sizeof(XPVIO);
    default: return 0;  // no body
  }
}

bool IsStringType(svtype type) {
  return type == SVt_PV || type == SVt_INVLIST || type == SVt_PVIV || type == SVt_PVNV ||
         type == SVt_PVMG || type == SVt_PVLV;
}

// A scalar's string buffer; a buffer shared copy-on-write counts once over
// its sharers.
size_t StringBytes(SV* sv) {
  if (SvROK(sv) || SvPVX(sv) == nullptr || SvLEN(sv) == 0) return 0;
  size_t bytes = SvLEN(sv);
  if (SvIsCOW(sv)) bytes /= static_cast<size_t>(CowREFCNT(sv)) + 1;
  return bytes;
}

size_t ArrayBytes(AV* av) {
  if (AvALLOC(av) == nullptr) return 0;
  return (static_cast<size_t>(AvARRAY(av) - AvALLOC(av)) + static_cast<size_t>(AvMAX(av)) + 1) *
         sizeof(SV*);
}

// A hash's bucket array and entries; the keys of a hash that shares them
// live in the shared key table (itself a hash that does not), so they are
// counted there once.
size_t HashBytes(HV* hv) {
  HE** buckets = HvARRAY(hv);
  if (buckets == nullptr) return 0;
  size_t slots = static_cast<size_t>(HvMAX(hv)) + 1;
  size_t bytes = slots * sizeof(HE*) + static_cast<size_t>(HvTOTALKEYS(hv)) * sizeof(HE);
  if (HvSHAREKEYS(hv)) return bytes;
  for (size_t i = 0; i < slots; ++i) {
    for (HE* he = buckets[i]; he != nullptr; he = HeNEXT(he)) {
      bytes += sizeof(HEK) + static_cast<size_t>(HeKLEN(he)) + 2;
    }
  }
  return bytes;
}

size_t SubBytes(CV* cv) {
  if (CvISXSUB(cv) || !CvROOT(cv)) return 0;
  size_t bytes = CvCLONED(cv) ? 0 : kCompiledSubBytes;  // a closure shares its code
  if (PADLIST* padlist = CvPADLIST(cv)) {
    bytes += (static_cast<size_t>(PadlistMAX(padlist)) + 1) * sizeof(PAD*);
  }
  return bytes;
}

size_t ValueBytes(SV* sv) {
  svtype type = SvTYPE(sv);
  size_t bytes = BodyBytes(type);
  if (IsStringType(type)) return bytes + StringBytes(sv);
  switch (type) {
    case SVt_PVAV: return bytes + ArrayBytes(reinterpret_cast<AV*>(sv));
    case SVt_PVHV: return bytes + HashBytes(reinterpret_cast<HV*>(sv));
    case SVt_PVCV: return bytes + SubBytes(reinterpret_cast<CV*>(sv));
    case SVt_PVIO: {
      IO* io = reinterpret_cast<IO*>(sv);
      return bytes + (IoIFP(io) || IoOFP(io) ? kOpenHandleBytes : 0);
    }
    case SVt_REGEXP: return bytes + SvCUR(sv) * kRegexBytesPerPatternByte;
    default: return bytes;
  }
}

// The context, save, temporaries, scope and mark stacks; the argument
// stacks are arrays and counted with the values.
size_t StackBytes(pTHX) {
  size_t bytes = 0;
  PERL_SI* first = PL_curstackinfo;
  while (first->si_prev) first = first->si_prev;
  for (PERL_SI* si = first; si != nullptr; si = si->si_next) {
    bytes += sizeof(PERL_SI) + (static_cast<size_t>(si->si_cxmax) + 1) * sizeof(PERL_CONTEXT);
  }
  bytes += static_cast<size_t>(PL_savestack_max) * sizeof(ANY);
  bytes += static_cast<size_t>(PL_tmps_max) * sizeof(SV*);
  bytes += static_cast<size_t>(PL_scopestack_max) * sizeof(I32);
  bytes += static_cast<size_t>(PL_markstack_max - PL_markstack) * sizeof(I32);
  return bytes;
}

std::atomic<int64_t> gSampledAtMs{0};
std::atomic<size_t> gSampledResident{0};

// The process's resident bytes as last looked at, looked at again when
// that was kSampleIntervalMs ago.
size_t RecentResidentBytes(int64_t now) {
  int64_t at = gSampledAtMs.load(std::memory_order_relaxed);
  if (now - at >= kSampleIntervalMs &&
      gSampledAtMs.compare_exchange_strong(at, now, std::memory_order_relaxed)) {
    gSampledResident.store(ProcessResidentBytes(), std::memory_order_relaxed);
  }
  return gSampledResident.load(std::memory_order_relaxed);
}

// The resident-size file of the process, opened once and kept.
int StatmFile() {
  static int fd = -1;
  static std::once_flag opened;
  std::call_once(opened, [] { fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC); });
  return fd;
}

// Holds the new count in the watch's budget in place of the last one: false
// when it does not fit there (or, without a budget, past kPerlMemoryBudget).
bool HoldCount(PerlMemoryWatch& watch) {
  if (watch.budget == nullptr) return watch.counted <= kPerlMemoryBudget;
  ReleaseCountedMemory(watch);
  if (!watch.budget->Take(watch.counted)) return false;
  watch.held = watch.counted;
  return true;
}

// Counts the interpreter again when the process has grown by a step since
// the last count, or after enough checks; true when the count is past the
// budget.
bool PastMemoryBudget(pTHX_ PerlMemoryWatch& watch) {
  bool due = ++watch.checksSinceCount >= watch.checksPerCount;
  int64_t now = NowMs();
  if (!due) {
    if (now < watch.nextSampleMs) return false;
    watch.nextSampleMs = now + kSampleIntervalMs;
    size_t resident = RecentResidentBytes(now);
    if (resident < watch.residentAtCount) watch.residentAtCount = resident;
    due = resident == 0 || resident - watch.residentAtCount >= kRecountGrowth;
    if (!due) return false;
  }
  watch.checksSinceCount = 0;
  watch.residentAtCount = RecentResidentBytes(now);
  size_t slots = 0;
  watch.counted = CountInterpreterBytes(aTHX_ &slots);
  int64_t spent = NowMs() - now;
  watch.nextSampleMs = now + std::max(kSampleIntervalMs, spent * kCountTimeFactor);
  watch.checksPerCount = static_cast<unsigned>(
      std::min<size_t>(UINT32_MAX, std::max<size_t>(kChecksPerRecount, slots / kSlotsPerCheck)));
  return !HoldCount(watch);
}

bool PastSubDepth(pTHX) {
  CV* cv = find_runcv(nullptr);
  return cv != nullptr && static_cast<unsigned>(CvDEPTH(cv)) > kPerlMaxSubDepth;
}

}  // namespace

bool MemoryForNewInterpreter() {
  void* pieces[kNewInterpreterBytes / kNewInterpreterPiece] = {};
  bool had = true;
  for (void*& piece : pieces) {
    piece = std::malloc(kNewInterpreterPiece);
    if (piece == nullptr) {
      had = false;
      break;
    }
  }
  for (void* piece : pieces) std::free(piece);
  return had;
}

size_t CountInterpreterBytes(pTHX_ size_t* slots) {
  size_t bytes = StackBytes(aTHX);
  size_t visited = 0;
  for (SV* arena = PL_sv_arenaroot; arena != nullptr; arena = static_cast<SV*>(SvANY(arena))) {
    // An arena's first slot is its header: the count of slots, the next arena.
    SV* end = arena + SvREFCNT(arena);
    visited += static_cast<size_t>(end - arena);
    bytes += static_cast<size_t>(end - arena) * sizeof(SV);
    for (SV* sv = arena + 1; sv < end; ++sv) {
      if (SvTYPE(sv) == static_cast<svtype>(SVTYPEMASK)) continue;  // a free slot
      bytes += ValueBytes(sv);
    }
  }
  if (slots) *slots = visited;
  return bytes;
}

void ReleaseCountedMemory(PerlMemoryWatch& watch) {
  if (watch.budget != nullptr) watch.budget->Give(watch.held);
  watch.held = 0;
}

size_t ProcessResidentBytes() {
  int fd = StatmFile();
  if (fd < 0) return 0;
  char text[128];
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  text[n] = '\0';
  unsigned long long pages = 0, resident = 0;
  if (std::sscanf(text, "%llu %llu", &pages, &resident) != 2) return 0;
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

bool ScriptPastLimits(pTHX_ PerlRun& run) {
  if (run.outOfMemory) return true;
  if (PastSubDepth(aTHX)) return true;
  // A value may be half freed while the interpreter is being freed: no walk.
  return !run.destroying && PastMemoryBudget(aTHX_ run.memory);
}

bool NativeStackPastLimit() {
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t low = platform::ThreadStackLow();
  return low != 0 && here < low + kNativeStackReserve;
}

void EndScriptOutOfMemory(pTHX_ PerlRun& run) {
  // While code is compiled (constant folding, BEGIN blocks, a string eval)
  // Perl takes a die only; it fails that compilation.
  if (PL_parser) croak("%s\n", kPerlOutOfMemoryText);
  EndScriptOutOfMemoryAtCall(aTHX_ run);
}

void EndScriptOutOfMemoryAtCall(pTHX_ PerlRun& run) {
  if (!run.outOfMemory) {
    run.outOfMemory = true;
    run.outOfMemoryLine = ScriptLineNow(aTHX);
  }
  if (run.destroying) croak("%s\n", kPerlOutOfMemoryText);
  my_exit(kEndedStatus);
}
