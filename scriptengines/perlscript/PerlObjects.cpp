#include "scriptengines/perlscript/PerlObjects.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/ascript/AbortProbe.h"
#include "scriptengines/perlscript/PerlErrorText.h"
#include "scriptengines/perlscript/PerlValues.h"

using namespace platform;

namespace {

thread_local PerlRun* tRun = nullptr;

constexpr char kObjectClass[] = "PerlScript::Object";
// How often a sleeping script looks at the abort check.
constexpr auto kSleepSlice = std::chrono::milliseconds(50);

// The magic that marks a PerlScript::Object's inner scalar; mg_ptr is the
// counted IDispatch, given back when Perl frees the scalar.
int FreeDispatchMagic(pTHX_ SV*, MAGIC* mg) {
  PERL_UNUSED_CONTEXT;
  if (auto* object = reinterpret_cast<IDispatch*>(mg->mg_ptr)) object->Release();
  mg->mg_ptr = nullptr;
  if (PerlRun* run = CurrentPerlRun()) {
    auto found = std::find(run->objects.begin(), run->objects.end(), mg);
    if (found != run->objects.end()) run->objects.erase(found);
  }
  return 0;
}

const MGVTBL kDispatchMagic = {nullptr, nullptr, nullptr, nullptr, FreeDispatchMagic,
                               nullptr, nullptr, nullptr};

// The outcome of one method call, held in plain data so that the caller can
// die after every C++ object of the call is gone.
struct CallOutcome {
  SV* value = nullptr;  // new SV, or nullptr for none
  SV* error = nullptr;  // new SV with the reason, or nullptr
  bool stopped = false;  // the object refused the call: the script is to stop
  // The call could not get memory, or the object refused it for want of it.
  bool outOfMemory = false;
};

SV* ErrorSv(pTHX_ std::u16string_view text) { return Utf16ToSv(aTHX_ text); }

// GetIDsOfNames then Invoke. args are plain values (ArgumentForCall).
CallOutcome CallMethodOnce(pTHX_ IDispatch* object, const char* name, size_t nameLength,
                           bool nameUtf8, SV** args, size_t count, bool wantValue) {
  CallOutcome outcome;
  PerlRun* run = CurrentPerlRun();
  std::u16string wideName = PerlTextToUtf16(name, nameLength, nameUtf8);
  LPOLESTR names[] = {wideName.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) {
    std::u16string reason = u"Unknown method \"" + wideName + u"\"";
    outcome.error = ErrorSv(aTHX_ reason);
    return outcome;
  }

  // Invoke takes the arguments last first.
  std::vector<VARIANT> values(count);
  bool converted = true;
  for (size_t i = 0; i < count; ++i) {
    if (!SvToVariant(aTHX_ args[i], &values[count - 1 - i])) converted = false;
  }
  if (converted) {
    DISPPARAMS params = {values.data(), nullptr, static_cast<UINT>(count), 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info = {};
    UINT argError = 0;
    WORD flags = DISPATCH_METHOD | (wantValue ? DISPATCH_PROPERTYGET : 0);
    hr = object->Invoke(id, IID_NULL, 0, flags, &params, &result, &info, &argError);
    if (SUCCEEDED(hr)) {
      if (wantValue) outcome.value = VariantToSv(aTHX_ result);
      ClearExcepInfo(&info);
    } else if (hr == SCRIPT_E_RUNSTOPPED) {
      ClearExcepInfo(&info);
      outcome.stopped = true;
    } else if (hr == E_OUTOFMEMORY) {
      // Refused for want of memory (the host's charge for the call did not
      // fit the user's budget): the script ends as past its own.
      ClearExcepInfo(&info);
      outcome.outOfMemory = true;
    } else {
      std::u16string reason = wideName + u": ";
      reason += run && run->host ? run->host->DescribeCallFailure(hr, &info) : u"call failed";
      outcome.error = ErrorSv(aTHX_ reason);
    }
    VariantClear(&result);
  } else {
    outcome.error = ErrorSv(aTHX_ wideName + u": out of memory");
  }
  for (VARIANT& value : values) VariantClear(&value);
  return outcome;
}

// CallMethodOnce, with a failure to get memory on the C++ side (which must
// not unwind through Perl) turned into an outcome.
CallOutcome CallMethod(pTHX_ IDispatch* object, const char* name, size_t nameLength,
                       bool nameUtf8, SV** args, size_t count, bool wantValue) {
  try {
    return CallMethodOnce(aTHX_ object, name, nameLength, nameUtf8, args, count, wantValue);
  } catch (const std::bad_alloc&) {
    CallOutcome outcome;
    outcome.outOfMemory = true;
    return outcome;
  }
}

// Perl's exit status of a stopped script (not looked at).
constexpr int kStoppedStatus = 255;


XS(XS_Object_AUTOLOAD) {
  dXSARGS;
  // Every call looks at the stop first, so that a loop of calls ends as a
  // loop of plain Perl code does.
  PerlRun* run = CurrentPerlRun();
  if (run && ScriptMustStop(aTHX_ run)) EndStoppedScript(aTHX_ run);
  // As an XSUB's AUTOLOAD, the method's name (without its package) is in
  // the sub itself.
  const char* name = SvPVX(cv);
  STRLEN nameLength = SvCUR(cv);
  bool nameUtf8 = SvUTF8(cv);
  IDispatch* object = items > 0 ? DispatchOf(aTHX_ ST(0)) : nullptr;
  if (!object) croak("Method \"%.*s\" called without an object", static_cast<int>(nameLength), name);
  for (I32 i = 1; i < items; ++i) ST(i) = ArgumentForCall(aTHX_ ST(i));
  bool wantValue = GIMME_V != G_VOID;
  CallOutcome outcome = CallMethod(aTHX_ object, name, nameLength, nameUtf8, &ST(1),
                                   static_cast<size_t>(items - 1), wantValue);
  // A stop is Perl's exit, which no eval catches.
  if (outcome.stopped && run) EndStoppedScript(aTHX_ StopScript(aTHX_ run));
  if (outcome.stopped) croak("The script was stopped because the run was aborting.\n");
  if (outcome.outOfMemory && run) EndScriptOutOfMemoryAtCall(aTHX_ *run);
  if (outcome.error) croak_sv(sv_2mortal(outcome.error));
  if (!outcome.value) XSRETURN_EMPTY;
  ST(0) = sv_2mortal(outcome.value);
  XSRETURN(1);
}

XS(XS_Object_DESTROY) {
  dXSARGS;
  PERL_UNUSED_VAR(items);
  XSRETURN_EMPTY;
}

XS(XS_write) {
  dXSARGS;
  if (items != 1) croak_xs_usage(cv, "text");
  STRLEN length;
  const char* bytes = SvPV(ST(0), length);
  PerlRun* run = CurrentPerlRun();
  bool outOfMemory = false;
  if (run && run->host && length > 0) {
    try {
      std::string utf8 = Utf16ToUtf8(PerlTextToUtf16(bytes, length, SvUTF8(ST(0))));
      run->host->WriteOutput(utf8);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;  // left only once the strings are gone
    }
  }
  if (outOfMemory) EndScriptOutOfMemory(aTHX_ *run);
  XSRETURN_EMPTY;
}

XS(XS_died) {
  dXSARGS;
  PERL_UNUSED_VAR(items);
  if (PerlRun* run = CurrentPerlRun()) run->dieLine = ScriptLineNow(aTHX);
  XSRETURN_EMPTY;
}

// sleep SECONDS as Perl's, in slices, ending early when the run aborts.
XS(XS_sleep) {
  dXSARGS;
  auto start = std::chrono::steady_clock::now();
  PerlRun* run = CurrentPerlRun();
  if (items == 0) croak("sleep without a time is not supported in a script");
  IV seconds = SvIV(ST(0));
  auto until = start + std::chrono::seconds(seconds > 0 ? seconds : 0);
  while (std::chrono::steady_clock::now() < until) {
    if (run && ScriptMustStop(aTHX_ run)) break;
    auto left = until - std::chrono::steady_clock::now();
    std::this_thread::sleep_for(left < kSleepSlice ? left : kSleepSlice);
  }
  EndScriptIfToStop(aTHX);
  IV slept = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                              start).count();
  ST(0) = sv_2mortal(newSViv(slept));
  XSRETURN(1);
}

}  // namespace

PerlRun* CurrentPerlRun() { return tRun; }

bool ScriptMustStop(pTHX_ PerlRun* run) {
  if (run->stopped) return true;
  if (!run->host || !run->host->ShouldStop()) return false;
  StopScript(aTHX_ run);
  return true;
}

PerlRun* StopScript(pTHX_ PerlRun* run) {
  if (!run->stopped) {
    run->stopped = true;
    run->stopLine = ScriptLineNow(aTHX);
  }
  return run;
}

void EndStoppedScript(pTHX_ const PerlRun* run) {
  if (run->destroying) croak("The script was stopped because the run was aborting.\n");
  my_exit(kStoppedStatus);
}
void SetCurrentPerlRun(PerlRun* run) { tRun = run; }

void EndScriptIfToStop(pTHX) {
  PerlRun* run = CurrentPerlRun();
  if (run != nullptr && ScriptMustStop(aTHX_ run)) EndStoppedScript(aTHX_ run);
}

void DefinePerlScriptFunctions(pTHX) {
  static const char file[] = __FILE__;
  newXS("PerlScript::Object::AUTOLOAD", XS_Object_AUTOLOAD, file);
  newXS("PerlScript::Object::DESTROY", XS_Object_DESTROY, file);
  newXS("PerlScript::_write", XS_write, file);
  newXS("PerlScript::_died", XS_died, file);
  newXS("PerlScript::_sleep", XS_sleep, file);
}

SV* NewDispatchObject(pTHX_ IDispatch* object) {
  SV* inner = newSV(0);
  object->AddRef();
  MAGIC* mg = sv_magicext(inner, nullptr, PERL_MAGIC_ext, &kDispatchMagic,
                          reinterpret_cast<const char*>(object), 0);
  if (PerlRun* run = CurrentPerlRun()) run->objects.push_back(mg);
  SV* ref = newRV_noinc(inner);
  sv_bless(ref, gv_stashpv(kObjectClass, GV_ADD));
  return ref;
}

void ReleaseDispatchObjects(PerlRun& run) {
  for (MAGIC* mg : run.objects) {
    if (auto* object = reinterpret_cast<IDispatch*>(mg->mg_ptr)) object->Release();
    mg->mg_ptr = nullptr;
  }
  run.objects.clear();
}

IDispatch* DispatchOf(pTHX_ SV* sv) {
  if (!sv || !SvROK(sv)) return nullptr;
  MAGIC* mg = mg_findext(SvRV(sv), PERL_MAGIC_ext, &kDispatchMagic);
  return mg ? reinterpret_cast<IDispatch*>(mg->mg_ptr) : nullptr;
}

int32_t ScriptLineNow(pTHX) {
  auto inScript = [](const COP* cop) {
    const char* file = cop ? CopFILE(cop) : nullptr;
    return file && std::string_view(file) == kPerlScriptFileName;
  };
  if (inScript(PL_curcop)) return static_cast<int32_t>(CopLINE(PL_curcop));
  for (I32 level = 0;; ++level) {
    const PERL_CONTEXT* cx = caller_cx(level, nullptr);
    if (!cx) return 0;
    if (inScript(cx->blk_oldcop)) return static_cast<int32_t>(CopLINE(cx->blk_oldcop));
  }
}
