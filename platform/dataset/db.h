// The dataset framework: datasets, fields, data sources and links, streams,
// and the conversions and exceptions they use.  No windowing here; the
// data-aware controls build on it.
#pragma once

#include "platform/dataset/application.h"
#include "platform/dataset/control_info.h"
#include "platform/dataset/conversions.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/datasource.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/field.h"
#include "platform/dataset/stream.h"
