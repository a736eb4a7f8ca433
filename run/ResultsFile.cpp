// The results file: the host's text (normally the summary report) and, in the
// default layout, the timings of every page request, in the report directory
// under a name built from the `outfile` template.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/CTestSet.h"
#include "engine/Messages.h"
#include "include/dulpcore.h"
#include "platform/Files.h"
#include "run/Report.h"
#include "vuser/CSession.h"

namespace {

// Writes text the way a text-mode file does: every line feed is stored as a
// carriage return and a line feed. Output is gathered and written in large
// blocks; the first failed write makes every later call a no-op.
class TextModeWriter {
 public:
  explicit TextModeWriter(platform::FileHandle file) : file_(file) { buffer_.reserve(kBlock); }

  void Write(const char* text, size_t length) {
    const char* end = text + length;
    while (text < end) {
      const char* lf = static_cast<const char*>(std::memchr(text, '\n', end - text));
      if (lf == nullptr) {
        buffer_.append(text, end - text);
        break;
      }
      buffer_.append(text, lf - text);
      buffer_.append("\r\n", 2);
      text = lf + 1;
    }
    if (buffer_.size() >= kBlock) Flush();
  }

  void Write(const char* text) { Write(text, std::strlen(text)); }

  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char piece[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (length < 0) return;
    if (static_cast<size_t>(length) < sizeof piece) {
      Write(piece, static_cast<size_t>(length));
      return;
    }
    std::string whole(static_cast<size_t>(length) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(whole.data(), whole.size(), format, args);
    va_end(args);
    Write(whole.data(), static_cast<size_t>(length));
  }

  // Writes what is gathered; false once any write has failed.
  bool Flush() {
    if (ok_ && !buffer_.empty()) {
      errno = 0;
      ok_ = platform::WriteToFile(file_, buffer_.data(), buffer_.size());
      if (!ok_) error_ = errno != 0 ? errno : EIO;
    }
    buffer_.clear();
    return ok_;
  }

  // The errno of the failed write; 0 while none failed.
  int error() const { return error_; }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  platform::FileHandle file_;
  std::string buffer_;
  bool ok_ = true;
  int error_ = 0;
};

// Takes back what a failed write left in the results file at path, so that
// no cut file stands as a whole one: a file made by this write is removed,
// and one appended to is cut back to the sizeBefore bytes it held. file is
// the open handle, or kInvalidFile once it is closed. A device or a pipe
// (sizeBefore -1) keeps what reached it. Returns what became of the file,
// for the message.
std::string TakeBackCutFile(const std::string& path, platform::FileHandle file,
                            int64_t sizeBefore, bool appended) {
  if (sizeBefore < 0) return "";
  if (!appended) {
    return platform::RemoveFile(path.c_str()) ? "; the incomplete file was removed"
                                              : "; the file is incomplete";
  }
  const bool reopened = file == platform::kInvalidFile;
  if (reopened) file = platform::OpenFile(path.c_str(), platform::kFileRead | platform::kFileWrite);
  const bool cut = file != platform::kInvalidFile && platform::TruncateFile(file, sizeBefore);
  if (reopened && file != platform::kInvalidFile) platform::CloseFile(file);
  if (cut) return "; the file was cut back to what it held before";
  return "; the file is incomplete after its first " + std::to_string(sizeBefore) + " bytes";
}

// The part of a test name after its last '/' or '\'.
const char* BaseName(const char* name) {
  const char* base = name;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

void AppendTwoDigits(std::string* out, int value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", value);
  out->append(digits);
}

// A macro that gave nothing leaves no stray "-" behind: the name neither
// begins with one nor holds two in a row, nor ends a part with one ("-.xls").
void DropSeparatorOfEmptyPart(std::string* name, const char** p) {
  const char next = (*p)[1];
  if (next == '-' && (name->empty() || name->back() == '-')) {
    ++*p;
  } else if ((next == '.' || next == '\0') && !name->empty() && name->back() == '-') {
    name->pop_back();
  }
}

// Expands the `outfile` template. Every date and time macro reads the clock
// anew; a macro letter not in the table is left out with a warning.
std::string ExpandOutfile(const CTestSet& set) {
  std::string name;
  const char* base = BaseName(set.testName);
  for (const char* p = set.outfile; *p != '\0'; ++p) {
    if (*p != '%') {
      name.push_back(*p);
      continue;
    }
    const size_t before = name.size();
    char letter = *++p;
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    switch (letter) {
      case '%': name.push_back('%'); break;
      case 'c': name.append(std::to_string(set.clients)); break;
      case 'd': AppendTwoDigits(&name, local.tm_mday); break;
      case 'm': AppendTwoDigits(&name, local.tm_mon + 1); break;
      case 't':
        AppendTwoDigits(&name, local.tm_hour);
        AppendTwoDigits(&name, local.tm_min);
        AppendTwoDigits(&name, local.tm_sec);
        break;
      case 'y': name.append(std::to_string(local.tm_year + 1900)); break;
      case 'f': name.append(base); break;
      case 'n': {
        // Cut at the last '.', unless that '.' starts the name (".profile").
        const char* dot = std::strrchr(base, '.');
        if (dot == nullptr || dot == base) name.append(base);
        else name.append(base, dot - base);
        break;
      }
      case 'p': name.append(std::to_string(set.port)); break;
      case 'r': name.append(std::to_string(set.requests)); break;
      case 's': name.append(set.server); break;
      default:
        PrintMessage("Warning: unknown macro %%%c in outfile template ignored!\n", letter);
        break;
    }
    if (letter == '\0') break;  // a '%' at the very end ends the name
    if (name.size() == before && letter != '%') DropSeparatorOfEmptyPart(&name, &p);
  }
  return name;
}

// The last iteration (counted from 1) of a user in which any page holds a
// recorded value or a page was cut by the stop of the run (it shows as
// N/A), or 0 when it did neither.
int32_t LastRecordedIteration(const CResultRecorder& results, const RunShape& shape) {
  const int32_t cut = results.cutIteration < shape.requests ? results.cutIteration + 1 : 0;
  for (int32_t it = shape.requests - 1; it >= cut; --it) {
    for (int32_t k = 0; k < shape.pages; ++k) {
      if (results.timings[k][it] != PAGE_RESULT_NOT_RUN) return it + 1;
    }
  }
  return cut;
}

void WriteStamps(TextModeWriter* out, const IterationStamp& stamp) {
  if (stamp.start == 0 || stamp.end == 0) {
    out->Write("NONE\tNONE");
    return;
  }
  std::tm local;
  if (LocalTimeOf(stamp.start, &local)) {
    out->Printf("%02d:%02d:%02d\t", local.tm_hour, local.tm_min, local.tm_sec);
  } else {
    out->Write("\t\t");
  }
  if (LocalTimeOf(stamp.end, &local)) {
    out->Printf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  } else {
    out->Write("\t");
  }
}

void WriteTimingsTable(const CTestSet& set, const RunShape& shape, TextModeWriter* out) {
  out->Write("--- Timings of all page requests performed during a test ---\n\n");
  out->Write("User/Iteration");
  for (const char* name : TestSeqNames(set, shape.pages)) {
    out->Write("\t");
    out->Write(name);
  }
  if (shape.stamps) out->Write("\tPass start\tPass end");
  out->Write("\n");

  for (int32_t u = 0; u < shape.clients; ++u) {
    const CSession& user = set.sessions[u];
    if (user.results.timings == nullptr) continue;
    int32_t last = LastRecordedIteration(user.results, shape);
    for (int32_t it = 0; it < last; ++it) {
      // A row left out keeps its number taken: the numbers keep a gap.
      if (!IterationShown(set, shape, user.results.timings, it)) continue;
      out->Printf("%03d/%05d\t", u + 1, it + 1);
      for (int32_t k = 0; k < shape.pages; ++k) {
        int32_t value = user.results.timings[k][it];
        if (value >= 0) {
          out->Printf("%.2lf\t", value * 0.001);
        } else {
          out->Write(ErrorSymbol(set, value));
          out->Write("\t");
        }
      }
      if (shape.stamps && user.results.iterationTimes != nullptr) WriteStamps(out, user.results.iterationTimes[it]);
      out->Write("\n");
    }
  }
}

}  // namespace

std::string CTestSet::ResultsFilePath() {
  std::string name = ExpandOutfile(*this);
  if (reportdir[0] == '\0') return std::string();
  // One trailing backslash is dropped from the setting itself, so the path
  // never holds two separators in a row; a lone "\" stays.
  size_t dirLength = std::strlen(reportdir);
  if (dirLength > 1 && reportdir[dirLength - 1] == '\\') reportdir[--dirLength] = '\0';
  std::string path(reportdir, dirLength);
  if (path.back() != '/') path.push_back('/');
  return path.append(name);
}

int CTestSet::SaveResultsToFile(const char* text) {
  std::string path;
  path.swap(reportedResultsPath);
  if (path.empty()) path = ResultsFilePath();
  if (path.empty()) return 1;

  errno = 0;
  platform::FileHandle file = appendresult != 0 ? platform::OpenFileForAppend(path.c_str())
                                                : platform::OpenFile(path.c_str(), platform::kFileWrite);
  if (file == platform::kInvalidFile) {
    const int error = errno != 0 ? errno : EIO;
    PrintMessage("Failed to open results file: %s (%s)!\n", path.c_str(), std::strerror(error));
    return 0;
  }

  const bool appended = appendresult != 0;
  const int64_t sizeBefore = platform::RegularFileSize(file);
  TextModeWriter out(file);
  if (text != nullptr) out.Write(text);
  RunShape shape = RunShapeOf(*this);
  if (shape.layout == kRunTimings) WriteTimingsTable(*this, shape, &out);
  std::string fate;
  int error = 0;
  if (!out.Flush()) {
    error = out.error();
    fate = TakeBackCutFile(path, file, sizeBefore, appended);
  }
  errno = 0;
  const bool closed = platform::CloseFile(file);
  if (closed && error == 0) return 1;
  if (error == 0) {
    error = errno != 0 ? errno : EIO;
    fate = TakeBackCutFile(path, platform::kInvalidFile, sizeBefore, appended);
  }
  PrintMessage("Failed to write results file: %s (%s)%s!\n", path.c_str(), std::strerror(error),
               fate.c_str());
  return 0;
}
