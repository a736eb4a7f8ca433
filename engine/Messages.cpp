#include "engine/Messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/CHostInterface.h"
#include "engine/MessageOrigin.h"
#include "foundation/PrintableText.h"

int PrintMessage(const char* format, ...) {
  char text[kMessageMaxLength + 1];
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // vsnprintf reports the untruncated length; the buffer holds at most
  // kMessageMaxLength characters of it. A formatting error gives no text.
  std::string message(text, written < 0 ? 0 : std::min(written, kMessageMaxLength));
  // Hosts print messages as lines of their own, so the engine's line feeds
  // go; a carriage return stays, since progress lines end in one.
  while (!message.empty() && message.back() == '\n') message.pop_back();
  // A message about a test text names the file and line it is about, and
  // whatever it quotes of the text (or the file's name) reaches the
  // terminal with its control bytes escaped.
  if (MessageOrigin* origin = MessageOrigin::Current()) {
    origin->CountMessage();
    message = PrintableText(origin->Prefix() + message);
    if (message.size() > static_cast<size_t>(kMessageMaxLength)) message.resize(kMessageMaxLength);
  }
  return CHostInterface::Instance().Output(message.c_str());
}

int32_t DefaultOutFunc(void* /*context*/, const char* text) {
  // PrintMessage has taken the message's own line feeds, so each message
  // gets one here and stands on a line of its own. A text that ends in a
  // carriage return (a progress line) ends a line already: the next message
  // writes over it.
  const size_t length = std::strlen(text);
  const bool endsLine = length > 0 && text[length - 1] == '\r';
  return std::printf(endsLine ? "%s" : "%s\n", text);
}

void DefaultProgressReporter(void* /*context*/, int32_t done, int32_t total) {
  if (done < 0) {
    PrintMessage("Starting users: %d/%d\r", -done, total);
  } else if (total == -1) {
    PrintMessage("Requests made so far: %d\r", done);
  } else if (total < -1) {
    PrintMessage("Time: %d/%d s\r", done, -(total + 1));
  } else {
    PrintMessage("Request: %d/%d\r", std::min(done, total), total);
  }
}

int32_t DefaultResultsWriter(void* /*context*/, const char* /*text*/) { return 0; }
