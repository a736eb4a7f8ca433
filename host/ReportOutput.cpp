/*
 * Collects report pieces under one timed mutex and writes them once. Collect, Clear and Text share
 * text_, and WriteLocked sets written_, so later pieces and later writes are dropped.
 */
#include "host/ReportOutput.h"

#include <chrono>

#include "host/PrivateOutput.h"

int32_t DULP_CALL ReportOutput::Collect(void* context, const char* text) {
  auto* report = static_cast<ReportOutput*>(context);
  std::lock_guard<std::timed_mutex> guard(report->lock_);
  if (text != nullptr && !report->written_) report->text_.append(text);
  return 0;
}

void ReportOutput::Clear() {
  std::lock_guard<std::timed_mutex> guard(lock_);
  text_.clear();
}

std::string ReportOutput::Text() {
  std::lock_guard<std::timed_mutex> guard(lock_);
  return text_;
}

int ReportOutput::Write() {
  std::lock_guard<std::timed_mutex> guard(lock_);
  return WriteLocked();
}

void ReportOutput::WriteOnQuit() {
  if (!lock_.try_lock_for(std::chrono::milliseconds(kQuitWaitMs))) return;
  WriteLocked();
  lock_.unlock();
}

int ReportOutput::WriteLocked() {
  if (written_) return 0;
  // This is set before writing, so a failed write is not tried again. An empty report returns 0
  // without closing stdout.
  written_ = true;
  return text_.empty() ? 0 : WriteFinalOutput(text_);
}
