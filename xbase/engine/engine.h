// The engine's foundation: error state, settings and run-time services,
// dates, and the string, number and file functions.
#pragma once

#include "xbase/engine/dates.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/field_desc.h"
#include "xbase/engine/files.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"
#include "xbase/engine/program.h"
