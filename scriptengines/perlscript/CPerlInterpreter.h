// CPerlInterpreter: one embedded Perl interpreter, for one script engine.
//
// Create makes the interpreter (perl_alloc, perl_construct, perl_parse and
// perl_run of the engine's prelude, which ties STDOUT and STDERR to the
// host's output and STDIN to an empty input) and masks what would leave it
// (PerlSandbox.h). BindObject makes an IDispatch visible as the global
// $name. Run compiles and runs one script text in it, as the file "script"
// whose first line has the number the caller gives, inside an eval: a die,
// a compile error or `exit` ends the text, never the process. Destroy (or
// the destructor) runs the script's END blocks and frees the interpreter.
//
// Memory: a script past the bounds of PerlLimits.h is ended and reported
// as "Out of memory" with its line; its interpreter is freed as usual.
// When Perl itself runs out of memory (or ends through another fatal path)
// the interpreter is broken: the text is reported as "Out of memory" (line
// 0: Perl does not tell where), nothing more runs in it, and Destroy does
// not free it but leaves it to the process (PerlProcess.h), giving back
// only the objects it holds; Perl's state then is not safe to free.
//
// While Perl code runs, the interpreter asks the host's ShouldStop every
// kStopCheckOps operations (and a sleeping script every few milliseconds);
// once it says true the script is ended as by `exit`, which no eval catches,
// and Run reports the text as stopped. Its END blocks do not run.
//
// Thread rules: an interpreter belongs to the thread that created it; every
// call (the destructor included) is made on that thread. Interpreters on
// different threads share nothing a script can see. The process's Perl is
// set up on the first Create and torn down at exit.
#ifndef DULP_SCRIPTENGINES_PERLSCRIPT_CPERLINTERPRETER_H
#define DULP_SCRIPTENGINES_PERLSCRIPT_CPERLINTERPRETER_H
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/Com.h"
#include "scriptengines/perlscript/PerlErrorText.h"
#include "scriptengines/perlscript/PerlObjects.h"

struct interpreter;  // Perl's PerlInterpreter

class CPerlInterpreter {
 public:
  // Operations between two abort checks.
  static constexpr unsigned kStopCheckOps = 1024;

  // What Run tells about a text that did not run to its end.
  struct Failure {
    PerlErrorText error;
    bool stopped = false;  // ended by the abort check
    bool compiling = false;  // Perl failed before the text began to run
  };

  explicit CPerlInterpreter(PerlRunHost& host);
  ~CPerlInterpreter();
  CPerlInterpreter(const CPerlInterpreter&) = delete;
  CPerlInterpreter& operator=(const CPerlInterpreter&) = delete;

  // false (with Perl's message in *error) when Perl cannot start.
  bool Create(std::string* error);

  // $name becomes a PerlScript::Object for object (counted once). false
  // for a name that is no Perl identifier.
  bool BindObject(std::u16string_view name, platform::IDispatch* object);

  // Runs text (UTF-16 source), its first line numbered firstLine (at least
  // 1). With value, the text's last value is stored there (Automation form).
  // true when the text ran to its end or called exit; false with *failure
  // otherwise.
  bool Run(std::u16string_view text, int32_t firstLine, platform::VARIANT* value,
           Failure* failure);

  // Runs END blocks (not after a stop, past a limit or POSIX::_exit) and
  // frees the interpreter, or leaves it when it is broken.
  void Destroy();

 private:
  class Entry;

  // Fills *failure (when given) and answers false.
  static bool Failed(Failure* failure, const char* description, int32_t line);

  PerlRun run_;
  interpreter* perl_ = nullptr;
  bool broken_ = false;  // Perl ended fatally: never run or freed again
  // perl_parse's arguments, which Perl keeps (and $0 may write into) for
  // the interpreter's life.
  std::string arguments_;
  char* argv_[4] = {};
};

#endif  // DULP_SCRIPTENGINES_PERLSCRIPT_CPERLINTERPRETER_H
