/*
 * Holds one script error's fields, fixed at construction, and hands them out through
 * IActiveScriptError. Each string it hands out is a fresh BSTR that the caller frees.
 */
#include "platform/ascript/CActiveScriptError.h"

#include <cstring>
#include <utility>

namespace platform {

namespace {

BSTR CopyOf(const std::u16string& text) {
  // A length-counted copy that keeps embedded nulls; it is null when allocation fails.
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// IUnknown hands out the IActiveScriptError pointer, giving one identity.
constexpr ComInterfaceEntry kInterfaces[] = {
    CActiveScriptError::Row<IActiveScriptError>(IID_IUnknown),
    CActiveScriptError::Row<IActiveScriptError>(IID_IActiveScriptError),
};

}  // namespace

CActiveScriptError::CActiveScriptError(std::u16string source, std::u16string description,
                                       SCODE scode, DWORD sourceContext, ULONG line,
                                       LONG charPosition, std::u16string lineText,
                                       bool positionKnown)
    : ComObject(kInterfaces),
      source_(std::move(source)),
      description_(std::move(description)),
      scode_(scode),
      sourceContext_(sourceContext),
      line_(line),
      charPosition_(charPosition),
      lineText_(std::move(lineText)),
      positionKnown_(positionKnown) {}

HRESULT CActiveScriptError::GetExceptionInfo(EXCEPINFO* info) {
  if (info == nullptr) return E_POINTER;
  // Zeroing leaves the unused fields, such as the help file and the deferred fill-in, empty.
  std::memset(info, 0, sizeof *info);
  info->bstrSource = CopyOf(source_);
  info->bstrDescription = CopyOf(description_);
  info->scode = scode_;
  // When an allocation fails, both strings are freed and info is cleared, so the caller has
  // nothing to free.
  if (info->bstrSource == nullptr || info->bstrDescription == nullptr) {
    ClearExcepInfo(info);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CActiveScriptError::GetSourcePosition(DWORD* sourceContext, ULONG* line,
                                              LONG* charPosition) {
  // Each non-null output is written even when the position is unknown; null outputs are skipped.
  if (sourceContext != nullptr) *sourceContext = sourceContext_;
  if (line != nullptr) *line = line_;
  if (charPosition != nullptr) *charPosition = charPosition_;
  return positionKnown_ ? S_OK : S_FALSE;
}

HRESULT CActiveScriptError::GetSourceLineText(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  // An empty line text counts as unknown.
  if (lineText_.empty()) return E_FAIL;
  *text = CopyOf(lineText_);
  return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform
