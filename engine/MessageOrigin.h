// MessageOrigin: names the place in a test text that the messages of the
// calling thread are about.
//
// While an origin is alive on a thread, every message that thread sends
// through PrintMessage begins with "<file>:<line>: ", so that a refusal
// names the line that caused it whichever part of the engine refuses; what
// such a message quotes of the text reaches the host with its control bytes
// escaped. A
// text without a name adds nothing in front, but its messages are counted. Origins nest: the parse of
// an included file makes its own, and the innermost one names the line. An
// origin belongs to the thread that made it and must be destroyed there, in
// the reverse order of making; other threads' messages are not touched.
#ifndef DULP_ENGINE_MESSAGEORIGIN_H
#define DULP_ENGINE_MESSAGEORIGIN_H

#include <cstdint>
#include <string>

class MessageOrigin {
 public:
  // file is copied; NULL or empty: a text without a name.
  explicit MessageOrigin(const char* file);
  ~MessageOrigin();
  MessageOrigin(const MessageOrigin&) = delete;
  MessageOrigin& operator=(const MessageOrigin&) = delete;

  void SetLine(int32_t line) { line_ = line; }
  // Messages sent while this origin or one nested in it was the innermost.
  int32_t Sent() const { return sent_; }

  // The innermost origin of the calling thread, or NULL.
  static MessageOrigin* Current();
  // What goes in front of a message: "<file>:<line>: ", or nothing.
  std::string Prefix() const;
  // Counts one message against this origin and every one it is nested in.
  void CountMessage();

 private:
  std::string file_;
  int32_t line_ = 0;
  int32_t sent_ = 0;
  MessageOrigin* outer_;
};

#endif  // DULP_ENGINE_MESSAGEORIGIN_H
