// CVBScriptEngine: our own VBScript as an Active Scripting engine, made by
// CoCreateInstance under the program identifier "VBScript".
//
// The adapter base keeps the state machine, the named items and the error
// reports; this class parses each script text (VbsParser) and runs it on
// one VbsInterpreter per engine, to which every visible named item is given
// as an object. Syntax and run-time errors reach the site's OnScriptError
// with their 0-based line and column and the language's description. The
// interpreter polls the base's abort check at every loop pass and call; a
// stopped script, and one past its memory budget ("Out of memory"), is
// reported at the statement where it ended. One thread, the site's.
#ifndef DULP_SCRIPTENGINES_VBSCRIPT_CVBSCRIPTENGINE_H
#define DULP_SCRIPTENGINES_VBSCRIPT_CVBSCRIPTENGINE_H

#include <memory>

#include "platform/ascript/CActiveScriptBase.h"
#include "scriptengines/vbscript/VbsInterpreter.h"

class CVBScriptEngine final : public platform::CActiveScriptBase {
 public:
  // The class identifier registered with the program identifier "VBScript".
  static const platform::CLSID kClassId;

  CVBScriptEngine();

  // The registry's factory: a new engine's interface iid, counted once.
  static platform::HRESULT Create(platform::REFIID iid, void** object);

 protected:
  platform::HRESULT StartEngine() override;
  platform::HRESULT BindItem(const NamedItem& item) override;
  platform::HRESULT RunText(const ScriptText& text, platform::VARIANT* result) override;
  void CloseEngine() override;

 private:
  ~CVBScriptEngine() override;

  platform::HRESULT Report(const std::u16string& code, const std::u16string& source,
                           const std::u16string& description, platform::SCODE scode,
                           int32_t line, int32_t column);

  std::unique_ptr<VbsInterpreter> interpreter_;
};

#endif  // DULP_SCRIPTENGINES_VBSCRIPT_CVBSCRIPTENGINE_H
