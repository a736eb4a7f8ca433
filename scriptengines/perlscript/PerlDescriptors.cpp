/*
 * Replaces the XSUBs of POSIX's descriptor functions with one guard, so that a script may use only
 * the descriptors it opened through them. GuardDescriptorFunctions swaps each sub's code for
 * XS_GuardedDescriptorCall after POSIX boots and keeps the first original in gFunctions. At each
 * call the guard finds its entry by name and checks the flagged arguments against
 * run.ownDescriptors. It then calls the original, and afterwards erases a closed number or notes
 * the returned ones.
 */
#include "scriptengines/perlscript/PerlDescriptors.h"

#include <algorithm>
#include <atomic>

// Perl's headers last (see PerlApi.h).
#include "scriptengines/perlscript/PerlObjects.h"

namespace {

// A POSIX function of descriptors: which of its arguments are descriptors
// that must be the script's, whether the descriptors it answers become the
// script's, and whether it gives one back (close).
struct DescriptorFunction {
  const char* name;  // the sub's full name
  unsigned checked;  // bit i: argument i
  bool notesResult;
  bool closes;
  std::atomic<XSUBADDR_t> original{nullptr};  // POSIX's own, kept at its first boot
};

DescriptorFunction gFunctions[] = {
    {"POSIX::open", 0u, true, false},  {"POSIX::pipe", 0u, true, false},
    {"POSIX::dup", 1u, true, false},   {"POSIX::dup2", 3u, true, false},
    {"POSIX::close", 1u, false, true}, {"POSIX::read", 1u, false, false},
    {"POSIX::write", 1u, false, false}, {"POSIX::lseek", 1u, false, false},
};

bool Owns(const PerlRun& run, IV fd) {
  return std::find(run.ownDescriptors.begin(), run.ownDescriptors.end(), fd) !=
         run.ownDescriptors.end();
}

XS(XS_GuardedDescriptorCall) {
  GV* gv = CvGV(cv);
  const std::string_view name = gv != nullptr ? GvNAME(gv) : "";
  DescriptorFunction* function = nullptr;
  for (DescriptorFunction& f : gFunctions) {
    // substr(7) drops "POSIX::", so "POSIX::dup2" matches the bare name "dup2".
    if (std::string_view(f.name).substr(7) == name) function = &f;
  }
  XSUBADDR_t original = function != nullptr ? function->original.load() : nullptr;
  if (original == nullptr) croak("POSIX::%.*s is not available in a script",
                                 static_cast<int>(name.size()), name.data());
  // The arguments stay on the stack for POSIX's own function.
  const I32 ax = *PL_markstack_ptr + 1;
  // The mark is read, not popped as dXSARGS would, so the original's own dXSARGS still finds it.
  const I32 items = static_cast<I32>(PL_stack_sp - PL_stack_base) - ax + 1;
  PerlRun* run = CurrentPerlRun();
  IV closed = -1;
  if (run != nullptr) {
    // dup2's mask 3 checks both of its descriptors; a failed check croaks before the original
    // runs.
    for (I32 i = 0; i < items && i < 8; ++i) {
      if ((function->checked & (1u << i)) == 0) continue;
      const IV fd = SvIV(PL_stack_base[ax + i]);
      RequireScriptDescriptor(aTHX_ *run, fd);
      if (function->closes) closed = fd;
    }
  }
  original(aTHX_ cv);
  if (run == nullptr) return;
  if (closed >= 0) std::erase(run->ownDescriptors, closed);
  if (!function->notesResult) return;
  // The original's results lie from ax up to the stack top: two for pipe, one for open or dup.
  // Undefined results (failures) and negative numbers are not noted.
  for (SV** result = PL_stack_base + ax; result <= PL_stack_sp; ++result) {
    if (!SvOK(*result)) continue;
    const IV fd = SvIV(*result);
    if (fd >= 0 && !Owns(*run, fd)) run->ownDescriptors.push_back(fd);
  }
}

}  // namespace

void RequireScriptDescriptor(pTHX_ const PerlRun& run, IV fd) {
  if (!Owns(run, fd)) croak("descriptor %" IVdf " is not the script's", fd);
}

IV DescriptorNamedByOpen(pTHX_ std::string_view mode, SV* argument, bool listForm) {
  // The mode's own characters, then '&': "+<&=3", ">> &1".
  const size_t amp = mode.find_first_not_of("+<> \t");
  // For "+<&=3", amp is 2, so rest is "=3", then "3", giving 3. For ">> &1", rest is "1".
  if (amp == std::string_view::npos || mode[amp] != '&') return -1;
  std::string_view rest = mode.substr(amp + 1);
  if (rest.starts_with('=')) rest.remove_prefix(1);
  while (!rest.empty() && isSPACE(rest.front())) rest.remove_prefix(1);
  if (listForm) {
    // In the list form the number is the next argument, so the mode must end at '&' or "&=". A
    // reference or glob names a handle, not a number.
    if (!rest.empty() || argument == nullptr || SvROK(argument) || isGV_with_GP(argument)) return -1;
    if (!looks_like_number(argument)) return -1;
    return SvIV(argument);
  }
  while (!rest.empty() && isSPACE(rest.back())) rest.remove_suffix(1);
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return isDIGIT(c); })) {
    return -1;
  }
  IV fd = 0;
  for (char c : rest) fd = fd * 10 + (c - '0');
  return fd;
}

void GuardDescriptorFunctions(pTHX) {
  for (DescriptorFunction& f : gFunctions) {
    CV* cv = get_cv(f.name, 0);
    // Skipping an already guarded sub keeps the guard from being stored as its own original.
    if (cv == nullptr || !CvISXSUB(cv) || CvXSUB(cv) == XS_GuardedDescriptorCall) continue;
    XSUBADDR_t expected = nullptr;
    // Only the first address seen in the process is kept; later boots leave it.
    f.original.compare_exchange_strong(expected, CvXSUB(cv));
    CvXSUB(cv) = XS_GuardedDescriptorCall;
  }
}
