// The message channel to the host and the default host callbacks.
#ifndef DULP_ENGINE_MESSAGES_H
#define DULP_ENGINE_MESSAGES_H

#include <cstdint>

// Largest message PrintMessage delivers; longer texts are cut to this many
// characters.
constexpr int kMessageMaxLength = 4095;

// Formats a message by printf rules, removes every trailing line feed, puts
// the place that the thread's live MessageOrigin names in front (and then
// escapes the control bytes of the whole message, since it quotes a test
// text: PrintableText) and hands the text to the host's OutFunc with its
// context, on the calling thread. Returns OutFunc's result. Takes no lock: during a run the
// virtual users' threads call it at the same time.
int PrintMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The callbacks in place until the host gives its own.
// Prints the text to standard output, followed by a line feed unless it
// ends in a carriage return; returns the C library's print result.
int32_t DefaultOutFunc(void* context, const char* text);
// Reports "Request: done/total" (done capped at total), with total -1 the
// requests made so far, with a time limit (total below -1) the seconds run
// against it, and during a staggered start (done below 0) the users started,
// through PrintMessage.
void DefaultProgressReporter(void* context, int32_t done, int32_t total);
// Writes nothing: while it is in place no summary report is produced.
int32_t DefaultResultsWriter(void* context, const char* text);

#endif  // DULP_ENGINE_MESSAGES_H
