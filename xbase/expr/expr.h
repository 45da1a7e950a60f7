// The expression language: key encodings and comparisons, the lexer and
// compiler, the evaluator and the expression driver.
#pragma once

#include "xbase/expr/compiler.h"
#include "xbase/expr/driver.h"
#include "xbase/expr/evaluator.h"
#include "xbase/expr/keys.h"
#include "xbase/expr/lexer.h"
