/*
 * Keeps the installed runner in one atomic pointer, exchanged on install and loaded on each run.
 */
#include "vuser/UserScript.h"

#include <atomic>

#include "vuser/CSession.h"

namespace {

std::atomic<UserScriptRunner> g_runner{nullptr};

}  // namespace

UserScriptRunner SetUserScriptRunner(UserScriptRunner runner) { return g_runner.exchange(runner); }

void RunUserScript(CSession& user) {
  // One load yields a single consistent runner; with none installed the call does nothing.
  if (UserScriptRunner runner = g_runner.load()) runner(user);
}
