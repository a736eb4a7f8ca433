// CVBScriptEngine; see CVBScriptEngine.h.
#include "scriptengines/vbscript/CVBScriptEngine.h"

#include <new>

#include "scriptengines/vbscript/VbsParser.h"

using namespace platform;

namespace {

// The language's errors travel as HRESULTs of this facility.
SCODE ErrorScode(int32_t number) {
  // Negative numbers are already HRESULTs and pass unchanged. Other numbers keep their low 16 bits
  // under 0x800A0000, so error 13 becomes 0x800A000D.
  if (number < 0) return number;
  return static_cast<SCODE>(0x800A0000u | (static_cast<uint32_t>(number) & 0xFFFFu));
}

// The text of the 0-based line of code, without its line end.
std::u16string LineOf(const std::u16string& code, int32_t line) {
  size_t start = 0;
  // Each pass skips one line end, where CRLF counts as one and a lone CR or LF as one. When the
  // code has fewer lines than asked for, the result is empty.
  for (int32_t i = 0; i < line && start != std::u16string::npos; i++) {
    start = code.find_first_of(u"\r\n", start);
    if (start == std::u16string::npos) break;
    start += (code[start] == '\r' && start + 1 < code.size() && code[start + 1] == '\n') ? 2 : 1;
  }
  if (start == std::u16string::npos || start > code.size()) return u"";
  size_t end = code.find_first_of(u"\r\n", start);
  return code.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
}

}  // namespace

const CLSID CVBScriptEngine::kClassId = {
    0x3b9f0c4e, 0x8a21, 0x4d6f, {0xb1, 0x7e, 0x2c, 0x59, 0xd4, 0x0a, 0x66, 0x13}};

CVBScriptEngine::CVBScriptEngine() : CActiveScriptBase(u"VBScript") {}

CVBScriptEngine::~CVBScriptEngine() = default;

HRESULT CVBScriptEngine::Create(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return QueryNewObject(new (std::nothrow) CVBScriptEngine(), iid, object);
}

HRESULT CVBScriptEngine::StartEngine() {
  // The callbacks capture this, so interpreter_ must go before the engine does; CloseEngine resets
  // it.
  interpreter_ = std::make_unique<VbsInterpreter>(
      [this] { return CheckAbort(); },
      [this](std::u16string_view text, EXCEPINFO* info) { return CallOutputMethod(text, info); });
  return S_OK;
}

HRESULT CVBScriptEngine::BindItem(const NamedItem& item) {
  std::string name;
  // A character above ASCII becomes '?', so the name the interpreter sees can differ from the
  // item's own name.
  for (char16_t c : item.name) name += c < 0x80 ? static_cast<char>(c) : '?';
  interpreter_->AddObject(name, item.dispatch.Get());
  return S_OK;
}

HRESULT CVBScriptEngine::Report(const std::u16string& code, const std::u16string& source,
                                const std::u16string& description, SCODE scode, int32_t line,
                                int32_t column) {
  ScriptErrorReport report;
  report.description = description;
  report.source = source;
  report.scode = scode;
  // line counts from 0; a negative one is not known.
  report.line = line >= 0 ? static_cast<ULONG>(line + 1) : 0;
  report.column = column;
  // Line text is looked up only for a known line.
  if (line >= 0) report.lineText = LineOf(code, line);
  return ReportError(report);
}

HRESULT CVBScriptEngine::RunText(const ScriptText& text, VARIANT* result) {
  if (result) VariantInit(result);
  try {
    auto program = std::make_unique<VbsProgram>();
    VbsSyntaxError syntax;
    if (!VbsParse(text.code, program.get(), &syntax)) {
      return Report(text.code, u"VBScript compilation error",
                    std::u16string(syntax.description.begin(), syntax.description.end()),
                    ErrorScode(syntax.number), syntax.line, syntax.column);
    }
    // interpreter_ exists only between StartEngine and CloseEngine.
    interpreter_->Run(std::move(program));
  } catch (const VbsRuntimeError& e) {
    return Report(text.code, u"VBScript runtime error",
                  e.description.empty() ? VbsErrorDescription(e.number) : e.description,
                  ErrorScode(e.number), e.line, e.column);
  } catch (const VbsAborted& a) {
    // An abort is reported with an empty source and E_ABORT in place of a language error number.
    return Report(text.code, u"", kAbortedText, E_ABORT, a.line, a.column);
  } catch (const std::bad_alloc&) {  // outside every statement: no position is known
    return Report(text.code, u"VBScript runtime error", VbsErrorDescription(kVbsErrOutOfMemory),
                  ErrorScode(kVbsErrOutOfMemory), 0, 0);
  }
  return S_OK;
}

void CVBScriptEngine::CloseEngine() { interpreter_.reset(); }
