// The table dataset components: datasets over engine work areas, their field
// classes, data link and field information, memo streams, the layer's
// messages and its regional settings.
#pragma once

#include "platform/dataset/db.h"
#include "xbase/dataset/blob_stream.h"
#include "xbase/dataset/c_dataset.h"
#include "xbase/dataset/caption.h"
#include "xbase/dataset/control_info.h"
#include "xbase/dataset/field_classes.h"
#include "xbase/dataset/file_dataset.h"
#include "xbase/dataset/messages.h"
#include "xbase/dataset/prim_dataset.h"
#include "xbase/dataset/regional.h"
#include "xbase/dataset/xb_dataset.h"
