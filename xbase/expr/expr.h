// The expression language: key encodings and comparisons.
#pragma once

#include "xbase/expr/keys.h"
