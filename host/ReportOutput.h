// ReportOutput: the summary report as the engine makes it, in many small
// pieces, and its one write on stdout.
//
// The report is kept until it is whole, so that a report made anew (after
// the results file failed) replaces the first. A quit while it is being
// made (the second stop signal, on the signal thread) writes what has been
// made by then, so that it is not lost. Thread-safe.
#ifndef DULP_HOST_REPORTOUTPUT_H
#define DULP_HOST_REPORTOUTPUT_H

#include <cstdint>
#include <mutex>
#include <string>

#include "include/dulpcore.h"

class ReportOutput {
 public:
  // The engine's report callback; context is the ReportOutput. Pieces that
  // come after the write are dropped.
  static int32_t DULP_CALL Collect(void* context, const char* text);

  // Drops what was made, for a report made anew.
  void Clear();

  // A copy of the text made so far.
  std::string Text();

  // Writes the text made so far on stdout, once (WriteFinalOutput); later
  // calls write nothing. Returns 0, or the errno of the failure.
  int Write();

  // Write, for a quit: gives up after kQuitWaitMs when the report is being
  // written already (a stdout that takes nothing more holds it there).
  void WriteOnQuit();

 private:
  static constexpr int kQuitWaitMs = 1000;

  int WriteLocked();

  std::timed_mutex lock_;
  std::string text_;
  bool written_ = false;
};

#endif  // DULP_HOST_REPORTOUTPUT_H
