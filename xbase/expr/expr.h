// The expression language: key encodings and comparisons, the lexer and
// the compiler.
#pragma once

#include "xbase/expr/compiler.h"
#include "xbase/expr/keys.h"
#include "xbase/expr/lexer.h"
