#include "scriptengines/perlscript/PerlSandbox.h"

#include <iterator>
#include <string_view>
#include <utility>

#include "scriptengines/perlscript/PerlChildOutput.h"
#include "scriptengines/perlscript/PerlDescriptors.h"
#include "scriptengines/perlscript/PerlLimits.h"
#include "scriptengines/perlscript/PerlObjects.h"
#include "scriptengines/perlscript/PerlSignals.h"
// Perl's headers last (see PerlApi.h).
#include "scriptengines/perlscript/PerlApi.h"
#include <perliol.h>

EXTERN_C void boot_DynaLoader(pTHX_ CV* cv);

namespace {

// Refused when a script is compiled: what would fork, replace or end the
// process, signal it or a process of the host's (kill, alarm), take it out
// of its process group (setpgrp), or move the working folder of every user
// (chdir).
constexpr Optype kMaskedOperations[] = {OP_FORK, OP_EXEC,  OP_DUMP,    OP_SYSCALL,
                                        OP_KILL, OP_ALARM, OP_SETPGRP, OP_CHDIR};

// Perl's own functions of the wrapped operations; written once, before any
// interpreter, and only read after.
Perl_ppaddr_t gPerlOp[MAXO];

// Bytes a list range takes per element: the value's head, its slot on the
// argument stack and on the temporaries' stack.
constexpr size_t kRangeBytesPerElement = sizeof(SV) + 2 * sizeof(SV*);

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && isSPACE(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSPACE(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view TextOf(pTHX_ SV* sv) {
  STRLEN length;
  const char* bytes = SvPV_const(sv, length);
  return {bytes, length};
}

// The open about to run: its arguments (the handle first) and the text that
// tells a pipe: the whole mode-and-target text of the two-argument (or
// one-argument) form, the mode of the list form.
struct OpenCall {
  SV** mark = nullptr;
  SSize_t items = 0;
  bool listForm = false;
  std::string_view mode;
};

OpenCall OpenAboutToRun(pTHX) {
  OpenCall call;
  call.mark = PL_stack_base + *PL_markstack_ptr;
  call.items = PL_stack_sp - call.mark;
  if (call.items < 1) return call;
  call.listForm = call.items > 2;
  SV* handle = call.mark[1];
  SV* spec = call.items >= 2 ? call.mark[2] : isGV_with_GP(handle) ? GvSV(handle) : nullptr;
  if (spec != nullptr) call.mode = Trimmed(TextOf(aTHX_ spec));
  return call;
}

bool IsPipeMode(std::string_view mode) { return mode.starts_with("|-") || mode.starts_with("-|"); }

// Whether the open starts a command: a pipe at either end of the
// mode-and-target text, or a pipe mode.
bool OpenRunsCommand(const OpenCall& call) {
  if (call.listForm) return IsPipeMode(call.mode);
  return call.mode.starts_with('|') || call.mode.ends_with('|');
}

// Whether the open forks without a command: the two-argument form "|-",
// "-|" with blanks anywhere, or a pipe mode with the single command "-".
// The list form with more arguments always runs its command.
bool OpenForksImplicitly(pTHX_ const OpenCall& call) {
  const std::string_view text = call.mode;
  if (!call.listForm) {
    if (text.starts_with('|')) return Trimmed(text.substr(1)) == "-";
    if (text.ends_with('|')) return Trimmed(text.substr(0, text.size() - 1)) == "-";
    return false;
  }
  return IsPipeMode(text) && call.items == 3 && Trimmed(TextOf(aTHX_ call.mark[3])) == "-";
}

// A value whose number can be read without running Perl code.
bool PlainNumber(SV* sv) { return !SvGMAGICAL(sv) && !SvAMAGIC(sv) && (SvIOK(sv) || SvNOK(sv)); }

// Whether the repetition about to run would make more than the budget.
bool RepeatPastBudget(pTHX) {
  SV** sp = PL_stack_sp;
  if (sp <= PL_stack_base || !PlainNumber(*sp)) return false;
  NV count = SvNV_nomg(*sp);
  if (count < 1) return false;
  NV bytes;
  if (GIMME_V == G_LIST && (PL_op->op_private & OPpREPEAT_DOLIST)) {
    SV** mark = PL_stack_base + *PL_markstack_ptr;
    bytes = static_cast<NV>(sp - 1 - mark) * count * static_cast<NV>(sizeof(SV*));
  } else {
    // A number repeated is its text, of one character at the least.
    SV* text = sp[-1];
    if (SvGMAGICAL(text) || SvAMAGIC(text)) return false;
    if (SvPOK(text)) {
      bytes = static_cast<NV>(SvCUR(text)) * count;
    } else if (PlainNumber(text)) {
      bytes = count;
    } else {
      return false;
    }
  }
  return bytes > static_cast<NV>(kPerlMemoryBudget);
}

// Whether the list range about to run would take more than the budget.
bool RangePastBudget(pTHX) {
  SV** sp = PL_stack_sp;
  if (GIMME_V != G_LIST || sp - 1 <= PL_stack_base) return false;
  if (!PlainNumber(sp[-1]) || !PlainNumber(*sp)) return false;
  NV elements = SvNV_nomg(*sp) - SvNV_nomg(sp[-1]) + 1;
  return elements * static_cast<NV>(kRangeBytesPerElement) > static_cast<NV>(kPerlMemoryBudget);
}

// Whether the string an operation left on the stack is past the budget.
bool ResultPastBudget(pTHX) {
  if (PL_stack_sp <= PL_stack_base) return false;
  SV* sv = *PL_stack_sp;
  return SvTYPE(sv) >= SVt_PV && SvTYPE(sv) <= SVt_PVMG && !SvROK(sv) &&
         SvLEN(sv) > kPerlMemoryBudget;
}

// Ends a script's operation past the budget (elsewhere it is Perl's own).
void EndIfScript(pTHX) {
  if (PerlRun* run = CurrentPerlRun()) EndScriptOutOfMemory(aTHX_ *run);
}

// exit ends a running script; while the interpreter is freed it is taken
// by the END phase alone, so a destructor's exit becomes a die there.
void NoteScriptExit(pTHX_ PerlRun& run, bool skipEndBlocks) {
  if (run.destroying && PL_phase != PERL_PHASE_END) {
    croak("exit is ignored while the script's values are freed\n");
  }
  run.exitCalled = true;
  if (skipEndBlocks) run.skipEndBlocks = true;
}

OP* GuardedExit(pTHX) {
  if (PerlRun* run = CurrentPerlRun()) NoteScriptExit(aTHX_ *run, false);
  return gPerlOp[OP_EXIT](aTHX);
}

OP* GuardedOpen(pTHX) {
  PerlRun* run = CurrentPerlRun();
  if (run != nullptr) {
    const OpenCall call = OpenAboutToRun(aTHX);
    if (OpenForksImplicitly(aTHX_ call)) croak("%s", kPerlImplicitForkText);
    if (OpenRunsCommand(call)) KeepScriptChildren(*run);
    SV* argument = call.listForm ? call.mark[3] : nullptr;
    const IV fd = DescriptorNamedByOpen(aTHX_ call.mode, argument, call.listForm);
    if (fd >= 0) RequireScriptDescriptor(aTHX_ *run, fd);
  }
  OP* next = gPerlOp[OP_OPEN](aTHX);  // a FIFO's open waits for its other end
  EndScriptIfToStop(aTHX);
  return next;
}

// The operations that may wait: for time, a descriptor, a lock or a child.
// The script is ended after each of them when it is to stop, so that a loop
// of short waits is stopped as soon as one returns rather than at the
// operation loop's next periodic check.
constexpr Optype kWaitingOperations[] = {
    OP_SSELECT, OP_SLEEP, OP_BACKTICK, OP_READLINE, OP_READ,    OP_SYSREAD, OP_RECV,
    OP_GETC,    OP_PRINT, OP_SYSWRITE, OP_SEND,     OP_CLOSE,   OP_WAIT,    OP_WAITPID,
    OP_ACCEPT,  OP_CONNECT, OP_FLOCK};

template <Optype kType>
OP* GuardedWait(pTHX) {
  PerlRun* run = CurrentPerlRun();
  if (kType == OP_BACKTICK && run != nullptr) KeepScriptChildren(*run);
  OP* next = gPerlOp[kType](aTHX);
  if (run != nullptr) TakeChildOutput(*run);
  EndScriptIfToStop(aTHX);
  return next;
}

template <size_t... kIndex>
void WrapWaitingOperations(std::index_sequence<kIndex...>);

OP* GuardedRepeat(pTHX) {
  if (RepeatPastBudget(aTHX)) EndIfScript(aTHX);
  OP* next = gPerlOp[OP_REPEAT](aTHX);
  if (ResultPastBudget(aTHX)) EndIfScript(aTHX);
  return next;
}

OP* GuardedRange(pTHX) {
  if (RangePastBudget(aTHX)) EndIfScript(aTHX);
  return gPerlOp[OP_FLOP](aTHX);
}

// The string operations that may double a value at each step.
template <Optype kType>
OP* GuardedStringResult(pTHX) {
  OP* next = gPerlOp[kType](aTHX);
  if (ResultPastBudget(aTHX)) EndIfScript(aTHX);
  return next;
}

// The layer of the error handle: writes are taken and dropped, and there
// is no descriptor.
IV NoDescriptor(pTHX_ PerlIO*) {
  PERL_UNUSED_CONTEXT;
  return -1;
}

SSize_t DropWrite(pTHX_ PerlIO*, const void*, Size_t count) {
  PERL_UNUSED_CONTEXT;
  return static_cast<SSize_t>(count);
}

const PerlIO_funcs kDropLayer = {
    sizeof(PerlIO_funcs), "dulp_drop", sizeof(PerlIOl), PERLIO_K_RAW,
    PerlIOBase_pushed, PerlIOBase_popped,
    nullptr,  // Open
    PerlIOBase_binmode,
    nullptr,  // Getarg
    NoDescriptor,
    nullptr,  // Dup
    nullptr,  // Read
    nullptr,  // Unread
    DropWrite,
    nullptr,  // Seek
    nullptr,  // Tell
    PerlIOBase_close, PerlIOBase_noop_ok, PerlIOBase_noop_fail, PerlIOBase_eof, PerlIOBase_error,
    PerlIOBase_clearerr, PerlIOBase_setlinebuf,
    nullptr, nullptr, nullptr, nullptr, nullptr,  // no buffer to snoop
};

// Gives the handle of the glob a descriptor-less handle of the drop layer;
// its tie, if any, stays. Nullptr when the glob or the handle cannot be had.
GV* WithoutDescriptor(pTHX_ const char* name, const char* mode, char type) {
  GV* gv = gv_fetchpv(name, 0, SVt_PVIO);
  if (gv == nullptr) return nullptr;
  PerlIO* handle = PerlIO_allocate(aTHX);
  if (handle == nullptr || PerlIO_push(aTHX_ handle, &kDropLayer, mode, nullptr) == nullptr) {
    return nullptr;
  }
  IO* io = GvIOn(gv);
  IoOFP(io) = IoIFP(io) = handle;
  IoTYPE(io) = type;
  return gv;
}

// The error handle and the standard handles have no descriptor: neither a
// dup of STDOUT nor what an untied handle writes reaches the process's own
// (Perl keeps the process's standard streams open beside them).
void DetachStandardHandles(pTHX) {
  GV* errors = WithoutDescriptor(aTHX_ "PerlScript::ERRORS", "w", IoTYPE_WRONLY);
  // Counted, so that a script that deletes the glob leaves it alive.
  if (errors != nullptr) PL_stderrgv = reinterpret_cast<GV*>(SvREFCNT_inc_simple_NN(errors));
  WithoutDescriptor(aTHX_ "main::STDIN", "r", IoTYPE_RDONLY);
  WithoutDescriptor(aTHX_ "main::STDOUT", "w", IoTYPE_WRONLY);
  WithoutDescriptor(aTHX_ "main::STDERR", "w", IoTYPE_WRONLY);
}

void Wrap(Optype type, Perl_ppaddr_t guarded) {
  gPerlOp[type] = PL_ppaddr[type];
  PL_ppaddr[type] = guarded;
}

template <size_t... kIndex>
void WrapWaitingOperations(std::index_sequence<kIndex...>) {
  (Wrap(kWaitingOperations[kIndex], GuardedWait<kWaitingOperations[kIndex]>), ...);
}

// POSIX::_exit(status): the script's exit, without its END blocks.
XS(XS_ScriptQuickExit) {
  dXSARGS;
  int status = items > 0 ? static_cast<int>(SvIV(ST(0))) : 0;
  if (PerlRun* run = CurrentPerlRun()) NoteScriptExit(aTHX_ *run, true);
  my_exit(status);
}

// A POSIX function that must not run in a script: it would end the process
// (abort), fork, signal a process (kill, raise, alarm), move the working
// folder, set the process's signal handling or the thread's signal mask, or
// move the process to another session or group. Those that POSIX writes in
// Perl (`sub fork { CORE::fork }`) would be compiled on their first call,
// which the mask refuses, and POSIX would then call them again for ever.
XS(XS_Refused) {
  dXSARGS;
  PERL_UNUSED_VAR(items);
  GV* gv = CvGV(cv);
  croak("POSIX::%s is not available in a script", gv != nullptr ? GvNAME(gv) : "?");
}

struct Replacement {
  const char* module;
  const char* name;  // the sub's full name
  XSUBADDR_t function;
};
const Replacement kReplacements[] = {
    {"POSIX", "POSIX::_exit", XS_ScriptQuickExit},  {"POSIX", "POSIX::abort", XS_Refused},
    {"POSIX", "POSIX::fork", XS_Refused},           {"POSIX", "POSIX::sigaction", XS_Refused},
    {"POSIX", "POSIX::sigprocmask", XS_Refused},    {"POSIX", "POSIX::sigsuspend", XS_Refused},
    {"POSIX", "POSIX::setsid", XS_Refused},         {"POSIX", "POSIX::setpgid", XS_Refused},
    {"POSIX", "POSIX::tcsetpgrp", XS_Refused},      {"POSIX", "POSIX::kill", XS_Refused},
    {"POSIX", "POSIX::raise", XS_Refused},          {"POSIX", "POSIX::alarm", XS_Refused},
    {"POSIX", "POSIX::chdir", XS_Refused}};

// After the boot of module: its functions that must not run are replaced
// (in place, so that no redefinition is warned of), and those it would
// make later are made now.
void ReplaceModuleFunctions(pTHX_ std::string_view module) {
  for (const Replacement& r : kReplacements) {
    if (module != r.module) continue;
    CV* cv = get_cv(r.name, 0);
    if (cv == nullptr) {
      newXS(r.name, r.function, __FILE__);
    } else if (CvISXSUB(cv)) {
      CvXSUB(cv) = r.function;
    }
  }
  if (module == "POSIX") GuardDescriptorFunctions(aTHX);
}

// The package a boot sub was installed for ("POSIX" for POSIX::bootstrap).
std::string_view BootedModule(pTHX_ CV* boot) {
  GV* gv = CvGV(boot);
  HV* stash = gv ? GvSTASH(gv) : nullptr;
  const char* name = stash ? HvNAME(stash) : nullptr;
  return name ? std::string_view(name) : std::string_view();
}

// A module's boot function, kept in the boot sub's own slot: boots the
// module, then replaces what must not run.
XS(XS_GuardedBoot) {
  auto boot = reinterpret_cast<XSUBADDR_t>(CvXSUBANY(cv).any_dxptr);
  boot(aTHX_ cv);
  ReplaceModuleFunctions(aTHX_ BootedModule(aTHX_ cv));
}

// DynaLoader::dl_install_xsub, whose own function is kept in its slot:
// installs the boot sub as DynaLoader does, then has it go through
// XS_GuardedBoot.
XS(XS_GuardedInstallXsub) {
  auto install = reinterpret_cast<XSUBADDR_t>(CvXSUBANY(cv).any_dxptr);
  I32 ax = *PL_markstack_ptr + 1;
  install(aTHX_ cv);
  if (PL_stack_sp != PL_stack_base + ax) return;
  SV* result = PL_stack_base[ax];
  if (!SvROK(result) || SvTYPE(SvRV(result)) != SVt_PVCV) return;
  CV* boot = reinterpret_cast<CV*>(SvRV(result));
  if (!CvISXSUB(boot) || CvXSUB(boot) == XS_GuardedBoot) return;
  CvXSUBANY(boot).any_dxptr = reinterpret_cast<void (*)(pTHX_ void*)>(CvXSUB(boot));
  CvXSUB(boot) = XS_GuardedBoot;
}

// DynaLoader's boot, then its installer wrapped.
XS(XS_GuardedBootDynaLoader) {
  boot_DynaLoader(aTHX_ cv);
  CV* install = get_cv("DynaLoader::dl_install_xsub", 0);
  if (!install || !CvISXSUB(install) || CvXSUB(install) == XS_GuardedInstallXsub) return;
  CvXSUBANY(install).any_dxptr = reinterpret_cast<void (*)(pTHX_ void*)>(CvXSUB(install));
  CvXSUB(install) = XS_GuardedInstallXsub;
}

}  // namespace

void GuardPerlOperations() {
  Wrap(OP_EXIT, GuardedExit);
  Wrap(OP_OPEN, GuardedOpen);
  Wrap(OP_REPEAT, GuardedRepeat);
  Wrap(OP_FLOP, GuardedRange);
  Wrap(OP_CONCAT, GuardedStringResult<OP_CONCAT>);
  Wrap(OP_MULTICONCAT, GuardedStringResult<OP_MULTICONCAT>);
  Wrap(OP_JOIN, GuardedStringResult<OP_JOIN>);
  Wrap(OP_SPRINTF, GuardedStringResult<OP_SPRINTF>);
  WrapWaitingOperations(std::make_index_sequence<std::size(kWaitingOperations)>());
}

void SandboxInterpreter(pTHX) {
  if (PL_op_mask == nullptr) Newxz(PL_op_mask, PL_maxo, char);  // freed by perl_destruct
  for (Optype type : kMaskedOperations) PL_op_mask[type] = 1;
  DetachStandardHandles(aTHX);
  DetachSignalHash(aTHX);
}

void DefineGuardedDynaLoader(pTHX) {
  newXS("DynaLoader::boot_DynaLoader", XS_GuardedBootDynaLoader, __FILE__);
}
