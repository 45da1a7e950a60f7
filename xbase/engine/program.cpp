#include "xbase/engine/program.h"

#include "xbase/engine/errors.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"
#include "xbase/expr/driver.h"
#include "xbase/memo/memo_file.h"

namespace xbase {

void StartEngine() {
  StartRuntime();
  StartWorkAreas();
  StartExpressions();
  StartMemo();
}

void StopEngine() {
  StopWorkAreas();
  StopRuntime();
}

namespace {
// Finalization runs however the body ends.
struct EngineSession {
  EngineSession() { StartEngine(); }
  ~EngineSession() { StopEngine(); }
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
