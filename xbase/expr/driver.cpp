/*
 * Hands the engine this module's compile, free, evaluate and source functions once, plus
 * EvaluateCurrent, which evaluates whatever expression CurrentExpr holds at the time of the call.
 */
#include "xbase/expr/driver.h"

#include "xbase/engine/drivers.h"
#include "xbase/expr/evaluator.h"

namespace xbase {

TExprRecord* CurrentExpr = nullptr;

const uint8_t* EvaluateCurrent() { return EvalExpr(CurrentExpr); }

void StartExpressions() {
  static bool started = false;
  if (started) return;
  started = true;
  ParserDriver driver;
  driver.CompileExpr = CompileExpr;
  driver.FreeExpr = FreeExpr;
  driver.EvalExprRef = EvalExprRef;
  driver.ExprSource = ExprSource;
  RegisterParserDriver(driver, EvaluateCurrent);
}

}  // namespace xbase
