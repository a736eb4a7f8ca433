// The engine test programs run with the engines' table in the registry, as
// the library has it during a run.
#include <gtest/gtest.h>

#include "scriptengines/ScriptEngines.h"

namespace {

class EngineTable : public ::testing::Environment {
 public:
  void SetUp() override { RegisterScriptEngines(); }
};

::testing::Environment* const kEngineTable = ::testing::AddGlobalTestEnvironment(new EngineTable);

}  // namespace
