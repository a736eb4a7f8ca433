// The Perl side of the engine: the functions that Perl code calls into C++.
//
// - Class "PerlScript::Object": each object stands for one IDispatch (a named
//   item such as "dulp", or an object a call returned) and holds one
//   reference to it, given back when Perl frees the object. Any method call
//   on it, $dulp->Request("home"), becomes GetIDsOfNames and Invoke with
//   DISPATCH_METHOD, DISPATCH_PROPERTYGET added when the value is used. A
//   failed call dies with the reason, so the script can catch it with eval;
//   a call refused because the run is stopping ends the script, and so does
//   any call once the script is to stop; a call refused for want of memory
//   (E_OUTOFMEMORY) ends it as past its memory budget (PerlLimits.h).
// - PerlScript::_write(text): output of print, printf and warn.
// - PerlScript::_died(): the $SIG{__DIE__} hook; remembers the script's line.
// - PerlScript::_sleep(seconds): sleep that ends early when the run aborts.
//
// They run on the interpreter's thread, within a CPerlInterpreter entry that
// has set the thread's PerlRun.
#ifndef DULP_SCRIPTENGINES_PERLSCRIPT_PERLOBJECTS_H
#define DULP_SCRIPTENGINES_PERLSCRIPT_PERLOBJECTS_H
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "scriptengines/perlscript/PerlLimits.h"
#include "scriptengines/perlscript/PerlApi.h"

// What a running interpreter's C++ functions reach: where output goes, the
// abort check, and what was learnt about a failure.
class PerlRunHost {
 public:
  // Text printed by the script (UTF-8).
  virtual void WriteOutput(std::string_view utf8) = 0;
  // True once the script is to be stopped; polled while Perl code runs.
  virtual bool ShouldStop() = 0;
  // The description of a failed Invoke (frees info's strings).
  virtual std::u16string DescribeCallFailure(platform::HRESULT hr, platform::EXCEPINFO* info) = 0;

 protected:
  ~PerlRunHost() = default;
};

struct PerlRun {
  PerlRunHost* host = nullptr;
  bool stopped = false;     // ShouldStop said true: the script is ended
  bool destroying = false;  // the interpreter is being freed
  int32_t stopLine = 0;     // the script's line where it was stopped
  int32_t dieLine = 0;      // the script's line of the last die
  // The script called exit (or POSIX::_exit): the Perl exit that follows is
  // its own end. Cleared where that exit lands.
  bool exitCalled = false;
  bool skipEndBlocks = false;  // POSIX::_exit: END blocks do not run
  // Past a bound of PerlLimits.h: the script is ended.
  bool outOfMemory = false;
  int32_t outOfMemoryLine = 0;
  PerlMemoryWatch memory;
  // The pipe the script's child processes write into (PerlChildOutput.h);
  // -1 until the first child.
  int childOutputRead = -1;
  int childOutputWrite = -1;
  // The descriptors the script opened by number (PerlDescriptors.h).
  std::vector<IV> ownDescriptors;
  // The magic of every PerlScript::Object alive, so that the objects of an
  // interpreter that is never freed can still be given back.
  std::vector<MAGIC*> objects;
};

// The thread's current run (set by CPerlInterpreter while it is entered);
// nullptr outside.
PerlRun* CurrentPerlRun();
void SetCurrentPerlRun(PerlRun* run);

// True once the run's host says the script is to stop (and from then on);
// notes the script's line the first time.
bool ScriptMustStop(pTHX_ PerlRun* run);
// Marks the script stopped now, noting its line unless it was already; for
// a call that the object refused because the run is stopping. Returns run.
PerlRun* StopScript(pTHX_ PerlRun* run);

// Ends the stopped script. While a text runs this is Perl's exit, which no
// eval can catch (CPerlInterpreter::Run takes it); while the interpreter is
// being freed there is no one to take an exit, so it dies instead, which
// ends the destructor or END block that was running.
[[noreturn]] void EndStoppedScript(pTHX_ const PerlRun* run);

// Ends the script of the thread's current run when it is to stop (as
// ScriptMustStop tells); returns otherwise. For the points after a call
// that may have waited for long.
void EndScriptIfToStop(pTHX);

// Defines the functions above in the interpreter; from perl_parse's xs_init.
void DefinePerlScriptFunctions(pTHX);

// A new reference (not mortal) to a new PerlScript::Object for object,
// which it counts once.
SV* NewDispatchObject(pTHX_ platform::IDispatch* object);

// Gives back the objects that the PerlScript::Objects of run still hold,
// without running Perl: for an interpreter that is left unfreed.
void ReleaseDispatchObjects(PerlRun& run);

// The IDispatch of a PerlScript::Object (not counted), or nullptr for any
// other value. Objects are recognised by their magic, which Perl code cannot
// forge.
platform::IDispatch* DispatchOf(pTHX_ SV* sv);

// The innermost line of the script's own text that is running now: the
// current statement when it is the script's, else the nearest caller's.
// 0 when none is.
int32_t ScriptLineNow(pTHX);

#endif  // DULP_SCRIPTENGINES_PERLSCRIPT_PERLOBJECTS_H
