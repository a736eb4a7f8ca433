// libFuzzer target of the VBScript lexer and parser: any text is either a
// syntax tree or one error with a description and a position on the text;
// nothing crashes, hangs or exhausts the stack. Each input byte is one
// UTF-16 unit, except that a 0xFF byte takes the next two as a unit of its
// own, so that wide characters are reached too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scriptengines/vbscript/VbsParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0xFF && i + 2 < size) {
      text += static_cast<char16_t>(data[i + 1] << 8 | data[i + 2]);
      i += 2;
    } else {
      text += static_cast<char16_t>(data[i]);
    }
  }
  VbsProgram program;
  VbsSyntaxError error;
  if (!VbsParse(text, &program, &error)) {
    if (error.description.empty() || error.line < 0 || error.column < 0) __builtin_trap();
  }
  return 0;
}
