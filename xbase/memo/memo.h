// Memo files: layouts, headers and new memo files, opening and closing,
// byte streams, writing and the free-block chain.
#pragma once

#include "xbase/memo/memo_device.h"
#include "xbase/memo/memo_file.h"
#include "xbase/memo/memo_header.h"
#include "xbase/memo/memo_lines.h"
#include "xbase/memo/memo_pack.h"
#include "xbase/memo/memo_stream.h"
#include "xbase/memo/memo_write.h"
