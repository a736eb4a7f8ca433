// CPerlScriptEngine: the Active Scripting engine "PerlScript", over an
// embedded Perl interpreter (CPerlInterpreter), one per engine.
//
// The adapter base (CActiveScriptBase) keeps the states, the named items and
// the texts; this class starts the interpreter when the engine starts, makes
// each visible named item a global object ($dulp for the item "dulp"), runs
// each text, and frees the interpreter when the engine closes.
//
// A script's output (print, printf, write, warn) never reaches the host's
// stdout: it goes, a line at a time, to the host's output method
// (CActiveScriptBase::CallOutputMethod); without one it is dropped. Text
// after the last line end is sent when the text ends.
//
// Errors: a die, a compile error, a failed call into an item, a script past
// its memory bounds or Perl out of memory ("Out of memory", PerlLimits.h),
// each ends the text with one report through the base (ReportError). The site receives the
// line as Perl gives it (the text's first line is line 1 when the host starts
// it at line 0), so the host's "Script Error:" line and Perl's message name
// the same line; the column is 0, since Perl has none. The abort check (CheckAbort) is polled between Perl's
// operations; when it answers true the script is stopped.
//
// Thread rules: as the adapter base; the interpreter is made, used and freed
// on the site's thread.
#ifndef DULP_SCRIPTENGINES_PERLSCRIPT_CPERLSCRIPTENGINE_H
#define DULP_SCRIPTENGINES_PERLSCRIPT_CPERLSCRIPTENGINE_H
#include <string>
#include <string_view>

#include "platform/ascript/CActiveScriptBase.h"
#include "scriptengines/perlscript/CPerlInterpreter.h"

class CPerlScriptEngine final : public platform::CActiveScriptBase, private PerlRunHost {
 public:
  // The class identifier registered with the program identifier "PerlScript".
  static constexpr platform::CLSID kClassId = {
      0x1ADFB8AD, 0xAF15, 0x4921, {0xAA, 0x20, 0x43, 0x8A, 0x71, 0x45, 0xA1, 0x45}};
  // Output kept without a line end before it is sent all the same.
  static constexpr size_t kMaxPendingOutput = 64 * 1024;

  // The registry's factory: a new engine's interface iid in *object.
  static platform::HRESULT Create(platform::REFIID iid, void** object);

 private:
  CPerlScriptEngine();
  ~CPerlScriptEngine() override;

  platform::HRESULT StartEngine() override;
  platform::HRESULT BindItem(const NamedItem& item) override;
  platform::HRESULT RunText(const ScriptText& text, platform::VARIANT* result) override;
  void CloseEngine() override;

  void WriteOutput(std::string_view utf8) override;
  bool ShouldStop() override;
  std::u16string DescribeCallFailure(platform::HRESULT hr, platform::EXCEPINFO* info) override;

  // Sends the complete lines of the pending output (all of it with
  // everything) to the output method.
  void FlushOutput(bool everything);
  void SendOutput(std::string_view utf8);

  CPerlInterpreter interpreter_;
  std::string pendingOutput_;
};

#endif  // DULP_SCRIPTENGINES_PERLSCRIPT_CPERLSCRIPTENGINE_H
