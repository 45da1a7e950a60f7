#include "xbase/engine/program.h"

#include "xbase/engine/errors.h"
#include "xbase/engine/runtime.h"

namespace xbase {

namespace {
// Finalization runs however the body ends.
struct EngineSession {
  EngineSession() { StartRuntime(); }
  ~EngineSession() { StopRuntime(); }
};
}  // namespace

int RunEngineProgram(const std::function<int()>& body) {
  EngineSession session;
  try {
    return body();
  } catch (const EngineHalt& halt) {
    return halt.ExitStatus();
  }
}

}  // namespace xbase
