// The thread body of a virtual user: SessionThreadProc is the procedure the
// run loop starts for every CSession; CSession::Run and CSession::FinishRun
// (vuser/SessionRun.cpp) do the work.
#ifndef DULP_VUSER_SESSIONRUN_H
#define DULP_VUSER_SESSIONRUN_H

#include <cstddef>
#include <cstdint>

// Stack reserved for a virtual user's thread; only the pages it touches cost
// memory. Script mode runs a script engine on the thread and needs more.
constexpr size_t kUserStackSize = 256 * 1024;
constexpr size_t kScriptUserStackSize = 1024 * 1024;

// Thread procedure: runs CSession::Run on the CSession `argument` (NULL does
// nothing). Returns 0.
uint32_t SessionThreadProc(void* argument);

#endif  // DULP_VUSER_SESSIONRUN_H
