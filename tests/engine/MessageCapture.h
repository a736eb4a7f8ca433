// Collects what the engine hands to the host's OutFunc, for the tests.
#ifndef DULP_TESTS_ENGINE_MESSAGECAPTURE_H
#define DULP_TESTS_ENGINE_MESSAGECAPTURE_H

#include <mutex>
#include <string>
#include <vector>

#include "include/dulpcore.h"

class MessageCapture {
 public:
  // Installs itself as the OutFunc; the destructor restores the default.
  MessageCapture() { SetOutFunc(this, &MessageCapture::Receive); }
  ~MessageCapture() { SetOutFunc(nullptr, nullptr); }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(messages_);
    return out;
  }

  // The one message received since the last Take, or "<n messages>".
  std::string TakeOne() {
    std::vector<std::string> got = Take();
    if (got.size() == 1) return got[0];
    return "<" + std::to_string(got.size()) + " messages>";
  }

  int32_t result = 7;  // what Receive returns to the engine

 private:
  static int32_t Receive(void* context, const char* text) {
    auto* self = static_cast<MessageCapture*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->messages_.emplace_back(text);
    return self->result;
  }

  std::mutex mutex_;
  std::vector<std::string> messages_;
};

#endif  // DULP_TESTS_ENGINE_MESSAGECAPTURE_H
