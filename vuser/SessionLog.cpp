// The per-user log: its file name, opening and closing, and the writers that
// the request code uses. Writes go straight to the file, in the order they
// happen. A failed write never changes how a request runs; the log that it
// cut is named once, so that the host can tell that the author's record of
// the run is not whole.
#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/CTestSet.h"
#include "engine/Messages.h"
#include "foundation/CharClass.h"
#include "foundation/FileWrappers.h"
#include "vuser/CSession.h"

namespace {

// The longest formatted line; the rest is cut.
constexpr int kLogLineMax = 4095;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The length of the line's start that may be written when the line carries
// credentials, or -1 when the line is written whole. A credential line keeps
// its name and colon, and its first word (the scheme) when another word, the
// secret, follows it.
int64_t MaskedLength(const char* line, int64_t length) {
  static const char* const kNames[] = {"Authorization:", "Proxy-Authorization:"};
  for (const char* name : kNames) {
    const int64_t nameLength = static_cast<int64_t>(std::strlen(name));
    if (length < nameLength || strncasecmp(line, name, static_cast<size_t>(nameLength)) != 0) {
      continue;
    }
    int64_t p = nameLength;
    while (p < length && IsSpaceOrTab(line[p])) ++p;
    int64_t wordStart = p;
    while (p < length && !IsSpaceOrTab(line[p]) && !IsLineEnd(line[p])) ++p;
    int64_t wordEnd = p;
    while (p < length && IsSpaceOrTab(line[p])) ++p;
    bool anotherWord = wordEnd > wordStart && p < length && !IsLineEnd(line[p]);
    return anotherWord ? wordEnd : nameLength;
  }
  return -1;
}

// Where the line end of [line, line + length) begins: at a final "\r\n",
// "\n" or "\r", else at length.
int64_t LineEndStart(const char* line, int64_t length) {
  int64_t end = length;
  if (end > 0 && line[end - 1] == '\n') --end;
  if (end > 0 && line[end - 1] == '\r') --end;
  return end;
}

// The position of "\r\n\r\n" in the first length bytes, or -1.
int64_t FindEmptyLine(const char* text, int64_t length) {
  const void* hit = memmem(text, static_cast<size_t>(length), "\r\n\r\n", 4);
  return hit != nullptr ? static_cast<const char*>(hit) - text : -1;
}

}  // namespace

std::string CSession::LogFileName() const {
  std::string name;
  if (testSet == nullptr) return name;
  const char* logdir = testSet->logdir;
  if (logdir[0] != '\0') {
    name = logdir;
    if (name.back() != '/') name.push_back('/');
  }
  const char* project = testSet->projectname;
  const char* dot = std::strrchr(project, '.');
  const size_t projectLength =
      dot != nullptr ? static_cast<size_t>(dot - project) : std::strlen(project);
  name.append(project, projectLength);
  char tail[64];
  // Without a project name the name begins with the run's size, not "-".
  std::snprintf(tail, sizeof tail, "%s%dx%d-user%d.log", projectLength > 0 ? "-" : "",
                testSet->runClients, testSet->runRequests, index + 1);
  name.append(tail);
  return name;
}

void CSession::OpenLog() {
  CloseLog();
  logLossNamed = false;
  if (testSet == nullptr || testSet->log == 0) return;
  logName = LogFileName();
  logFile = OpenFile(logName.c_str(), platform::kFileWrite);
  if (logFile == platform::kInvalidFile) NameLostLog("created", errno);
}

void CSession::CloseLog() {
  if (logFile == platform::kInvalidFile) return;
  LogHeld(TakeHeldLog());
  if (!platform::CloseFile(logFile)) NameLostLog("written whole", errno);
  logFile = platform::kInvalidFile;
}

void CSession::NameLostLog(const char* what, int error) {
  if (logLossNamed) return;
  logLossNamed = true;
  PrintMessage("user %d: the log %s could not be %s (%s)\n", index + 1, logName.c_str(), what,
               std::strerror(error != 0 ? error : EIO));
}

void CSession::WriteLog(const char* data, int64_t length) {
  // A log cut once stays cut there, a clean start of what the user did.
  if (logFile == platform::kInvalidFile || logLossNamed || data == nullptr || length <= 0) return;
  if (logHeld) {
    try {
      heldLog.append(data, static_cast<size_t>(length));
      return;
    } catch (const std::bad_alloc&) {
      // Without room to hold it, the line goes out now, out of its place.
    }
  }
  if (!platform::WriteToFile(logFile, data, static_cast<size_t>(length))) {
    NameLostLog("written whole", errno);
  }
}

void CSession::LogPrintf(const char* format, ...) {
  if (logFile == platform::kInvalidFile) return;
  char line[kLogLineMax + 1];
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (written < 0) return;
  WriteLog(line, written > kLogLineMax ? kLogLineMax : written);
}

void CSession::WriteMasked(const char* text, int64_t length) {
  if (logFile == platform::kInvalidFile || text == nullptr) return;
  int64_t start = 0;
  while (start < length) {
    const void* newline = std::memchr(text + start, '\n', static_cast<size_t>(length - start));
    int64_t end = newline != nullptr ? static_cast<const char*>(newline) - text + 1 : length;
    const char* line = text + start;
    int64_t lineLength = end - start;
    int64_t kept = MaskedLength(line, lineLength);
    if (kept < 0) {
      WriteLog(line, lineLength);
    } else {
      int64_t lineEnd = LineEndStart(line, lineLength);
      WriteLog(line, kept);
      WriteLog(line + lineEnd, lineLength - lineEnd);
    }
    start = end;
  }
}

void CSession::LogText(const char* text) {
  if (text == nullptr) return;
  WriteMasked(text, static_cast<int64_t>(std::strlen(text)));
}

void CSession::LogRequest(const char* text, int64_t length) { WriteMasked(text, length); }

void CSession::LogResponse(const char* text, int64_t length, bool image) {
  if (text == nullptr || length <= 0) return;
  if (image) {
    int64_t headerEnd = FindEmptyLine(text, length);
    if (headerEnd < 0) return;
    length = headerEnd;
  }
  WriteLog(text, length);
}

void CSession::LogPageHeader(int32_t kind, const char* pageName, int32_t iteration) {
  LogPrintf("----- [%s]: %s(%d) -----\r\n", SequenceKindName(kind),
            pageName != nullptr ? pageName : "", iteration);
}

bool CSession::LogsExchange(int32_t status) const {
  if (logFile == platform::kInvalidFile || testSet == nullptr) return false;
  if (testSet->log == 1) return true;
  if (testSet->log == 2) return status != 200;
  return false;
}

bool CSession::LogsFollowUpResponse() const {
  if (logFile == platform::kInvalidFile || testSet == nullptr) return false;
  return testSet->log == 1 || testSet->log == 2;
}

void CSession::FlushLog() {
  if (logFile != platform::kInvalidFile && !platform::FlushFile(logFile)) {
    NameLostLog("written whole", errno);
  }
}

