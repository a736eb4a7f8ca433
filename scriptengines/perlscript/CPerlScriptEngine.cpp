#include "scriptengines/perlscript/CPerlScriptEngine.h"

#include <new>

#include "scriptengines/perlscript/PerlValues.h"

using namespace platform;

namespace {

// The text of line `line` (1-based) of code, for the error's line text.
std::u16string LineOf(std::u16string_view code, int32_t line) {
  if (line <= 0) return {};
  size_t start = 0;
  for (int32_t i = 1; i < line; ++i) {
    size_t end = code.find(u'\n', start);
    if (end == std::u16string_view::npos) return {};
    start = end + 1;
  }
  size_t end = code.find(u'\n', start);
  std::u16string_view text = code.substr(start, end == std::u16string_view::npos ? end : end - start);
  if (!text.empty() && text.back() == u'\r') text.remove_suffix(1);
  return std::u16string(text);
}

}  // namespace

HRESULT CPerlScriptEngine::Create(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return QueryNewObject(new (std::nothrow) CPerlScriptEngine(), iid, object);
}

CPerlScriptEngine::CPerlScriptEngine()
    : CActiveScriptBase(u"PerlScript"), interpreter_(static_cast<PerlRunHost&>(*this)) {}

CPerlScriptEngine::~CPerlScriptEngine() = default;

HRESULT CPerlScriptEngine::StartEngine() {
  std::string error;
  if (interpreter_.Create(&error)) return S_OK;
  ScriptErrorReport report;
  report.description = PerlTextToUtf16(error.data(), error.size(), true);
  ReportError(report);
  return E_FAIL;
}

HRESULT CPerlScriptEngine::BindItem(const NamedItem& item) {
  return interpreter_.BindObject(item.name, item.dispatch.Get()) ? S_OK : E_INVALIDARG;
}

HRESULT CPerlScriptEngine::RunText(const ScriptText& text, VARIANT* result) {
  CPerlInterpreter::Failure failure;
  bool wantValue = result != nullptr && (text.flags & SCRIPTTEXT_ISEXPRESSION) != 0;
  // Perl numbers the text's lines on from the host's starting line, from 1:
  // with the host's usual start 0, the first line is Perl's line 1.
  int32_t firstLine = static_cast<int32_t>(text.startingLine) + 1;
  bool ran = interpreter_.Run(text.code, firstLine, wantValue ? result : nullptr, &failure);
  FlushOutput(true);
  if (ran) return S_OK;
  ScriptErrorReport report;
  if (failure.compiling) report.source = u"PerlScript compilation error";
  const std::string& description = failure.error.description;
  report.description = PerlTextToUtf16(description.data(), description.size(), true);
  // Perl's line P counts from firstLine; within the text it is line
  // P - firstLine + 1 (1-based), which the base hands the site in its
  // 0-based form, as every engine's.
  int32_t withinText = failure.error.line > 0 ? failure.error.line - firstLine + 1 : 0;
  report.line = withinText > 0 ? static_cast<ULONG>(withinText) : 0;
  report.column = 0;
  report.lineText = LineOf(text.code, withinText);
  return ReportError(report);
}

void CPerlScriptEngine::CloseEngine() {
  FlushOutput(true);
  interpreter_.Destroy();  // END blocks may still print
  FlushOutput(true);
}

void CPerlScriptEngine::WriteOutput(std::string_view utf8) {
  pendingOutput_.append(utf8);
  FlushOutput(pendingOutput_.size() >= kMaxPendingOutput);
}

bool CPerlScriptEngine::ShouldStop() { return CheckAbort(); }

std::u16string CPerlScriptEngine::DescribeCallFailure(HRESULT hr, EXCEPINFO* info) {
  return DescribeInvokeFailure(hr, info).description;
}

void CPerlScriptEngine::FlushOutput(bool everything) {
  size_t take = pendingOutput_.size();
  if (!everything) {
    size_t lastEnd = pendingOutput_.rfind('\n');
    if (lastEnd == std::string::npos) return;
    take = lastEnd + 1;
  }
  if (take == 0) return;
  // A chunk of lines goes out without its last line end.
  std::string_view chunk(pendingOutput_.data(), take);
  if (chunk.back() == '\n') chunk.remove_suffix(1);
  SendOutput(chunk);
  pendingOutput_.erase(0, take);
}

void CPerlScriptEngine::SendOutput(std::string_view utf8) {
  // The output's own failures are not the script's: they are dropped.
  std::u16string text = PerlTextToUtf16(utf8.data(), utf8.size(), true);
  CallOutputMethod(text, nullptr);
}
