#include "scriptengines/perlscript/CPerlInterpreter.h"

#include "scriptengines/perlscript/PerlChildOutput.h"
#include "scriptengines/perlscript/PerlLimits.h"
#include "scriptengines/perlscript/PerlProcess.h"
#include "scriptengines/perlscript/PerlSandbox.h"
#include "scriptengines/perlscript/PerlValues.h"
// Perl's headers last (see PerlApi.h).
#include "scriptengines/perlscript/PerlApi.h"

using namespace platform;

namespace {

// The Perl code every interpreter runs before a script: print, printf,
// write and warn go to the host (PerlScript::_write); STDIN is empty; the
// die hook notes the script's line; sleep ends early when the run aborts;
// threads would use the engine's objects from other threads and are
// refused. PerlScript::ERRORS, tied as STDERR is, becomes Perl's error
// handle (PerlSandbox.h).
constexpr char kPrelude[] = R"PERL(
package PerlScript::Output;
sub TIEHANDLE { my $class = shift; my $self = 0; return bless \$self, $class }
sub PRINT {
  shift;
  my $text = join(defined $, ? $, : '', @_);
  $text .= $\ if defined $\;
  PerlScript::_write($text);
  return 1;
}
sub PRINTF { shift; my $format = shift; PerlScript::_write(sprintf($format, @_)); return 1 }
sub WRITE {
  my (undef, $buffer, $length, $offset) = @_;
  $offset = 0 unless defined $offset;
  $length = length($buffer) - $offset unless defined $length;
  PerlScript::_write(substr($buffer, $offset, $length));
  return $length;
}
sub READLINE { return wantarray ? () : undef }
sub GETC { return undef }
sub READ { return 0 }
sub EOF { return 1 }
sub CLOSE { return 1 }
sub BINMODE { return 1 }
sub FILENO { return undef }
sub UNTIE { }
sub DESTROY { }
package threads;
sub import { die "threads are not available in a script\n" }
package main;
$INC{'threads.pm'} = 'PerlScript';
tie *STDOUT, 'PerlScript::Output';
tie *STDERR, 'PerlScript::Output';
tie *STDIN, 'PerlScript::Output';
tie *PerlScript::ERRORS, 'PerlScript::Output';
$SIG{__DIE__} = \&PerlScript::_died;
*CORE::GLOBAL::sleep = \&PerlScript::_sleep;
1;
)PERL";

void InitExtensions(pTHX) {
  DefineGuardedDynaLoader(aTHX);
  DefinePerlScriptFunctions(aTHX);
}

// Perl's operation loop with the abort check every kStopCheckOps
// operations; a stopped script is ended at its next operation. The
// script's limits (PerlLimits.h) are checked at the same points, and the
// native stack where a nested loop begins.
int RunOpsWithStopCheck(pTHX) {
  PerlRun* run = CurrentPerlRun();
  if (run && NativeStackPastLimit()) EndScriptOutOfMemory(aTHX_ *run);
  unsigned period = run && run->stopped ? 1 : CPerlInterpreter::kStopCheckOps;
  unsigned count = 0;
  OP* op = PL_op;
  while ((PL_op = op = op->op_ppaddr(aTHX))) {
    if (++count < period) continue;
    count = 0;
    if (run == nullptr) continue;
    TakeChildOutput(*run);
    if (ScriptMustStop(aTHX_ run)) EndStoppedScript(aTHX_ run);
    if (ScriptPastLimits(aTHX_ *run)) EndScriptOutOfMemory(aTHX_ *run);
  }
  PERL_ASYNC_CHECK();
  TAINT_NOT;
  return 0;
}

// Perl's message for the error in ERRSV, as UTF-8.
std::string ErrorMessage(pTHX) {
  STRLEN length;
  const char* bytes = SvPV(ERRSV, length);
  return Utf16ToUtf8(PerlTextToUtf16(bytes, length, SvUTF8(ERRSV)));
}

}  // namespace

// Makes an interpreter current on this thread for one call, and restores
// what was current before.
class CPerlInterpreter::Entry {
 public:
  explicit Entry(CPerlInterpreter& owner)
      : previousPerl_(PERL_GET_CONTEXT), previousRun_(CurrentPerlRun()) {
    if (owner.perl_) PERL_SET_CONTEXT(owner.perl_);
    SetCurrentPerlRun(&owner.run_);
  }
  ~Entry() {
    PERL_SET_CONTEXT(previousPerl_);
    SetCurrentPerlRun(previousRun_);
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

 private:
  void* previousPerl_;
  PerlRun* previousRun_;
};

CPerlInterpreter::CPerlInterpreter(PerlRunHost& host) { run_.host = &host; }

CPerlInterpreter::~CPerlInterpreter() { Destroy(); }

bool CPerlInterpreter::Create(std::string* error) {
  if (perl_) return !broken_;
  StartPerlProcess();
  run_.memory.budget = ThreadScriptMemoryBudget();
  Entry entry(*this);
  PerlInterpreter* my_perl = MemoryForNewInterpreter() ? perl_alloc() : nullptr;
  if (!my_perl) {
    if (error) *error = "Perl could not be started: out of memory";
    return false;
  }
  perl_ = my_perl;
  PerlInterpreterMade();
  PERL_SET_CONTEXT(my_perl);
  perl_construct(my_perl);
  PL_exit_flags |= PERL_EXIT_DESTRUCT_END;

  // Three arguments, one buffer: "", "-e" and the prelude.
  arguments_.assign(1, '\0');
  arguments_.append("-e");
  arguments_.push_back('\0');
  arguments_.append(kPrelude);
  argv_[0] = arguments_.data();
  argv_[1] = arguments_.data() + 1;
  argv_[2] = arguments_.data() + 4;
  argv_[3] = nullptr;
  int status = perl_parse(my_perl, InitExtensions, 3, argv_, nullptr);
  if (status == 0) status = perl_run(my_perl);
  if (status != 0) {
    // The prelude does not fail but for want of memory (which leaves no
    // message): Perl's state is not to be trusted to be freed.
    std::string why = ErrorMessage(aTHX);
    if (error) *error = "Perl could not be started: " + (why.empty() ? "out of memory" : why);
    broken_ = true;
    Destroy();
    return false;
  }
  SandboxInterpreter(aTHX);
  PL_runops = RunOpsWithStopCheck;
  return true;
}

bool CPerlInterpreter::BindObject(std::u16string_view name, IDispatch* object) {
  if (!perl_ || broken_ || name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    if (!letter && !(i > 0 && c >= u'0' && c <= u'9')) return false;
  }
  Entry entry(*this);
  dTHXa(perl_);
  std::string variable = "main::" + Utf16ToUtf8(name);
  GV* gv = gv_fetchpv(variable.c_str(), GV_ADD | GV_ADDMULTI, SVt_PV);
  // Marked imported, as `use vars` does, so that `use strict` allows $dulp.
  GvIMPORTED_SV_on(gv);
  SV* value = NewDispatchObject(aTHX_ object);
  sv_setsv(GvSVn(gv), value);
  SvREFCNT_dec(value);
  return true;
}

bool CPerlInterpreter::Run(std::u16string_view text, int32_t firstLine, VARIANT* value,
                           Failure* failure) {
  if (!perl_) return false;
  if (broken_) return Failed(failure, kPerlOutOfMemoryText, 0);
  Entry entry(*this);
  dTHXa(perl_);
  run_.dieLine = 0;

  // The text's first statement notes that Perl has compiled all of it (its
  // BEGIN blocks and modules included) and runs it: an error before that is
  // one of compiling.
  SV* running = get_sv("PerlScript::_running", GV_ADD);
  sv_setiv(running, 0);
  std::string source = "$PerlScript::_running = 1;\n#line " +
                       std::to_string(firstLine > 0 ? firstLine : 1) + " \"";
  source.append(kPerlScriptFileName);
  source.append("\"\n");
  source.append(Utf16ToUtf8(text));
  SV* code = newSVpvn(source.data(), source.size());

  // Within our own jump level, so that `exit` (which unwinds every eval)
  // ends the text here, not the process. The text's values are freed
  // within it too: an exit from a destructor there comes back here, and the
  // freeing goes on.
  // Set before a jump may come back here: volatile keeps it.
  volatile bool failed = false;
  std::string message;
  I32 oldScope = PL_scopestack_ix;
  ENTER;
  SAVETMPS;
  int jump;
  dJMPENV;
  JMPENV_PUSH(jump);
  if (jump == 0) {
    I32 count = eval_sv(code, value ? G_SCALAR : (G_VOID | G_DISCARD));
    if (SvTRUE(ERRSV)) {
      failed = true;
      message = ErrorMessage(aTHX);
    } else if (value && count == 1) {
      dSP;
      SV* result = ArgumentForCall(aTHX_ POPs);
      PUTBACK;
      SvToVariant(aTHX_ result, value);
    }
  } else if (jump == 2) {
    // Perl's exit: the script's own, the end of a stopped script or of one
    // past its limits; any other is Perl's fatal end (out of memory), after
    // which the interpreter is not to be trusted.
    bool expected = run_.exitCalled || run_.stopped || run_.outOfMemory;
    run_.exitCalled = false;
    if (!expected) broken_ = true;
  } else {
    // A death outside every eval.
    failed = true;
    message = ErrorMessage(aTHX);
  }
  if (!broken_) {
    FREETMPS;
    while (PL_scopestack_ix > oldScope) LEAVE;
  }
  JMPENV_POP;
  if (broken_) return Failed(failure, kPerlOutOfMemoryText, 0);
  SvREFCNT_dec(code);

  if (run_.stopped) {
    if (failure) failure->stopped = true;
    return Failed(failure, "The script was stopped because the run was aborting.", run_.stopLine);
  }
  if (run_.outOfMemory) return Failed(failure, kPerlOutOfMemoryText, run_.outOfMemoryLine);
  if (failed && failure) {
    failure->stopped = false;
    failure->compiling = !SvTRUE(running);
    failure->error = ParsePerlError(message);
    if (failure->error.line == 0) failure->error.line = run_.dieLine;
  }
  return !failed;
}

bool CPerlInterpreter::Failed(Failure* failure, const char* description, int32_t line) {
  if (failure) {
    failure->error.description = description;
    failure->error.line = line;
  }
  return false;
}

void CPerlInterpreter::Destroy() {
  if (!perl_) return;
  Entry entry(*this);
  dTHXa(perl_);
  if (!broken_) {
    // A stopped script's END blocks would only be stopped again, and those
    // of one past its limits would go further; POSIX::_exit skips them.
    if (run_.stopped || run_.outOfMemory || run_.skipEndBlocks) {
      PL_exit_flags &= ~PERL_EXIT_DESTRUCT_END;
    }
    run_.destroying = true;
    // A jump out of perl_destruct is Perl's fatal end, midway.
    int jump;
    dJMPENV;
    JMPENV_PUSH(jump);
    if (jump == 0) perl_destruct(perl_);
    else broken_ = true;
    JMPENV_POP;
  }
  // After the END blocks and the handles' closing, which wait for the
  // children of piped opens.
  EndScriptChildren(run_);
  if (broken_) {
    // Left unfreed rather than freed from a state Perl could not finish:
    // only the objects it holds are given back, and the thread's locale
    // that making it set up (which no pointer of its own reaches).
    ReleaseDispatchObjects(run_);
    thread_locale_term();
    KeepAbandonedInterpreter(perl_);
  } else {
    perl_free(perl_);
    PerlInterpreterFreed();
  }
  ReleaseCountedMemory(run_.memory);
  perl_ = nullptr;
}
