#include "foundation/TextReaders.h"

#include <cstring>
#include <string>

char* SplitKeyValue(char* line) {
  char* eq = std::strchr(line, '=');
  if (eq == nullptr) return line + std::strlen(line);
  *eq = '\0';
  // Trailing blanks of the key go; a tab is not a blank here.
  for (char* q = eq - 1; q >= line && *q == ' '; --q) *q = '\0';
  return eq + 1;
}

void UnescapeCommas(const char* in, char* out) {
  // The output is never longer than what has been read, so in == out works.
  while (*in != '\0') {
    if (in[0] == '%' && in[1] == '2' && in[2] == 'c') {
      *out++ = ',';
      in += 3;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

namespace {

// A quoted argument of ReadArgumentAt; p is just past the opening quote.
// Returns the position after the argument and whatever follows it.
const char* ReadQuotedAt(const char* p, std::string& arg) {
  while (*p != '\0' && *p != '"') {
    if (p[0] == '\\' && p[1] == '"') {
      arg += '"';
      p += 2;
    } else {
      arg += *p++;
    }
  }
  if (*p == '\0') return p;
  ++p;  // the closing quote
  while (*p == ' ' || *p == ',') ++p;
  if (*p == ')') ++p;
  return p;
}

// A plain argument of ReadArgumentAt: to the first "," of the rest, else the
// first ")", else the end.
const char* ReadPlainAt(const char* p, std::string& arg) {
  const char* end = std::strchr(p, ',');
  if (end == nullptr) end = std::strchr(p, ')');
  if (end == nullptr) end = p + std::strlen(p);
  arg.assign(p, static_cast<size_t>(end - p));
  return *end != '\0' ? end + 1 : end;
}

}  // namespace

int32_t ReadArgumentAt(const char* text, int32_t position, char* out) {
  const char* start = text + position;
  std::string arg;
  const char* next =
      *start == '"' ? ReadQuotedAt(start + 1, arg) : ReadPlainAt(start, arg);
  UnescapeCommas(arg.c_str(), out);
  return static_cast<int32_t>(next - text);
}

const char* ReadArgument(const char* p, char* out, int32_t outSize) {
  if (outSize <= 0) return p;
  std::string arg;
  const size_t limit = static_cast<size_t>(outSize) - 1;
  while (*p == ' ') ++p;
  if (*p == '"') {
    ++p;
    while (arg.size() < limit && *p != '\0' && *p != '"') {
      if (*p == '\\') {
        ++p;  // the backslash is dropped; the next byte is taken as it is
        if (*p == '\0') break;
      }
      arg += *p++;
    }
    if (*p == '"') {
      ++p;
      while (*p == ' ') ++p;
    }
  } else {
    while (arg.size() < limit && *p != '\0' && *p != ',' && *p != ')') arg += *p++;
  }
  if (*p == ',' || *p == ')') ++p;
  UnescapeCommas(arg.c_str(), out);
  return p;
}

char* CutLine(char* p) {
  while (*p != '\0' && *p != '\r' && *p != '\n') ++p;
  if (*p == '\0') return p;
  char* next = p + 1;
  if (*p == '\r' && *next == '\n') ++next;
  *p = '\0';
  return next;
}
