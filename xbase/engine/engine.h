// The engine's foundation: error state, settings and run-time services,
// dates, the string, number and file functions, and the converted record.
#pragma once

#include "xbase/engine/area.h"
#include "xbase/engine/dates.h"
#include "xbase/engine/dbf.h"
#include "xbase/engine/drivers.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/field_desc.h"
#include "xbase/engine/fields.h"
#include "xbase/engine/files.h"
#include "xbase/engine/locate.h"
#include "xbase/engine/locks.h"
#include "xbase/engine/record.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"
#include "xbase/engine/updates.h"
#include "xbase/engine/workarea.h"
#include "xbase/engine/program.h"
