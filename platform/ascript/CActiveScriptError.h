// CActiveScriptError: one script error as IActiveScriptError hands it to the
// site: the exception information and the position. Made by the adapter base
// for each report; counted with plain increments (one thread).
#ifndef DULP_PLATFORM_ASCRIPT_CACTIVESCRIPTERROR_H
#define DULP_PLATFORM_ASCRIPT_CACTIVESCRIPTERROR_H
#include <string>

#include "platform/ascript/ActiveScript.h"

namespace platform {

class CActiveScriptError final : public ComObject<IActiveScriptError> {
 public:
  // Starts with a count of 0; the maker takes the first reference.
  // positionKnown is false when the engine could not say where the error
  // arose (line and charPosition are then the text's start).
  CActiveScriptError(std::u16string source, std::u16string description, SCODE scode,
                     DWORD sourceContext, ULONG line, LONG charPosition,
                     std::u16string lineText, bool positionKnown = true);

  // The three strings are fresh copies (no help file: bstrHelpFile null).
  HRESULT GetExceptionInfo(EXCEPINFO* info) override;
  // S_OK, or S_FALSE (with the same values filled) when the position is not
  // known.
  HRESULT GetSourcePosition(DWORD* sourceContext, ULONG* line, LONG* charPosition) override;
  // E_FAIL when the line's text is not known (empty).
  HRESULT GetSourceLineText(BSTR* text) override;

 private:
  ~CActiveScriptError() override = default;

  std::u16string source_;
  std::u16string description_;
  SCODE scode_;
  DWORD sourceContext_;
  ULONG line_;
  LONG charPosition_;
  std::u16string lineText_;
  bool positionKnown_;
};

}  // namespace platform

#endif  // DULP_PLATFORM_ASCRIPT_CACTIVESCRIPTERROR_H
