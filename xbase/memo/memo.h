// Memo files: layouts, headers and new memo files.
#pragma once

#include "xbase/memo/memo_header.h"
