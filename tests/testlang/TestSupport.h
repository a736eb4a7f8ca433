// Shared helpers of the test-language tests: message capture, temporary
// files, and a readable dump of parameter chains.
#ifndef DULP_TESTS_TESTLANG_TESTSUPPORT_H
#define DULP_TESTS_TESTLANG_TESTSUPPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ParamNode;
struct SequenceItem;

// Collects every engine message while it lives.
class MessageLog {
 public:
  MessageLog();
  ~MessageLog();
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  std::vector<std::string> lines;
  void Clear() { lines.clear(); }
  // All messages joined with "|", "" when none.
  std::string Joined() const;
};

// A temporary directory removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes bytes into a file of the directory; returns its full path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// One parameter (all its pieces) as text: "name=piece & piece".
std::string DescribeParam(const ParamNode* param);
// Every parameter of a list, one per entry.
std::vector<std::string> DescribeParams(const ParamNode* head);
std::vector<std::string> DescribeParams(const std::unique_ptr<ParamNode>& head);
// The lines of a sequence list: "text" or "text(args".
std::vector<std::string> DescribeSequence(const SequenceItem* head);

// The same text with its line ends rewritten (LF in, the given end out).
std::string WithLineEnds(const std::string& text, const std::string& end);

#endif  // DULP_TESTS_TESTLANG_TESTSUPPORT_H
