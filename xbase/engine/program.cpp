#include "xbase/engine/program.h"

#include <exception>

#include "xbase/engine/errors.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"
#include "xbase/expr/driver.h"
#include "xbase/mdx/driver.h"
#include "xbase/memo/memo_file.h"

namespace xbase {

namespace {
bool g_engineStarted = false;
}  // namespace

bool EngineStarted() { return g_engineStarted; }

void StartEngine() {
  g_engineStarted = true;
  StartRuntime();
  StartWorkAreas();
  StartExpressions();
  StartIndexes();
  StartMemo();
}

void StopEngine() {
  g_engineStarted = false;
  // Every area's indexes close before the tables do.  The tables and the
  // run-time services are finalized also when an earlier step failed; the
  // first failure goes on to the caller afterwards.
  std::exception_ptr failure;
  for (void (*step)() : {StopIndexes, StopWorkAreas}) {
    try {
      step();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  StopRuntime();
  if (failure) std::rethrow_exception(failure);
}

int RunEngineProgram(const std::function<int()>& body) {
  StartEngine();
  int status = 0;
  std::exception_ptr escaped;
  try {
    status = body();
  } catch (const EngineHalt& halt) {
    status = halt.ExitStatus();
  } catch (...) {
    escaped = std::current_exception();
  }
  // Finalization runs however the body ended.  Nobody is left to read a
  // stored error, so failures while the tables are closed are handled at
  // once, and a halt then ends the program with its status, never with
  // success.
  SetProcessImmediately(true);
  try {
    StopEngine();
  } catch (const EngineHalt& halt) {
    status = halt.ExitStatus();
  } catch (...) {
    if (!escaped) escaped = std::current_exception();
  }
  if (escaped) std::rethrow_exception(escaped);
  return status;
}

}  // namespace xbase
