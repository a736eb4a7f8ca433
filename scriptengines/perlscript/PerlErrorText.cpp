#include "scriptengines/perlscript/PerlErrorText.h"

#include <cstddef>

namespace {

// Trailing blanks and line ends off; every inner run of line ends (with the
// blanks around it) becomes one blank, so that the text is one line.
std::string OneLine(std::string_view text) {
  std::string out;
  bool pendingBlank = false;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) {
      if (c == ' ' || c == '\t') continue;
      out.push_back(' ');
      pendingBlank = false;
    }
    out.push_back(c);
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

// Reads the decimal number at text[pos...]; false when there is none. Stays
// within int32 (larger values are not lines Perl writes).
bool ReadLineNumber(std::string_view text, size_t& pos, int32_t& number) {
  size_t start = pos;
  int64_t value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    if (value > INT32_MAX) return false;
    ++pos;
  }
  number = static_cast<int32_t>(value);
  return pos > start;
}

// After a run-time error's location: "." or ", <FH> line 2." or
// ", <$fh> chunk 7.", then the line end or the end of the text.
bool IsRunTimeTail(std::string_view tail) {
  if (tail.starts_with(", <")) {
    size_t close = tail.find("> ");
    if (close == std::string_view::npos) return false;
    size_t pos = close + 2;
    if (tail.substr(pos).starts_with("line ")) pos += 5;
    else if (tail.substr(pos).starts_with("chunk ")) pos += 6;
    else return false;
    int32_t ignored;
    if (!ReadLineNumber(tail, pos, ignored)) return false;
    tail.remove_prefix(pos);
  }
  return tail == "." || tail == ".\n";
}

}  // namespace

PerlErrorText ParsePerlError(std::string_view message, std::string_view file) {
  PerlErrorText result;
  std::string marker = " at ";
  marker.append(file);
  marker.append(" line ");

  // The first location that names the script, with its line number.
  size_t at = 0;
  size_t afterNumber = 0;
  for (size_t from = 0; (at = message.find(marker, from)) != std::string_view::npos;
       from = at + 1) {
    afterNumber = at + marker.size();
    if (ReadLineNumber(message, afterNumber, result.line)) break;
    result.line = 0;
  }
  if (at == std::string_view::npos) {
    result.description = OneLine(message);
    return result;
  }

  // The first message ends at the end of its location's line; a compile
  // error's `near "..."` text may itself span lines.
  size_t end = message.find('\n', afterNumber);
  std::string_view rest = message.substr(afterNumber);
  if (rest.starts_with(", near \"")) {
    size_t close = message.find("\"\n", afterNumber + 8);
    if (close != std::string_view::npos) end = close + 1;
  }
  if (end == std::string_view::npos) end = message.size();
  std::string_view first = message.substr(0, end);

  if (IsRunTimeTail(message.substr(afterNumber, end + 1 <= message.size() ? end + 1 - afterNumber
                                                                          : end - afterNumber))) {
    result.description = OneLine(first.substr(0, at));
  } else {
    // A compile error keeps its text without the location, whose line the
    // error reports apart: "syntax error, near ...".
    std::string text(first.substr(0, at));
    text.append(first.substr(afterNumber));
    result.description = OneLine(text);
  }
  return result;
}
