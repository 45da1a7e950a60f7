// The expression module's side of the engine's driver tables.
#pragma once

#include <cstdint>

#include "xbase/expr/compiler.h"

namespace xbase {

// The expression that EvaluateCurrent runs; the index module sets it before
// every key or FOR evaluation.  None at start.
extern TExprRecord* CurrentExpr;

// EvalExpr of CurrentExpr (the engine's ParserEvalHook).
const uint8_t* EvaluateCurrent();

// Fills ParserHooks and ParserEvalHook; later calls do nothing.
void StartExpressions();

}  // namespace xbase
