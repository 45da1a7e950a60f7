// MDX indexes: the file format, the index block and tag contexts, pages and
// path stacks, key searches and steps, opening and closing indexes, the
// controlling order, building tags, keeping them current, the index
// driver, the semaphore protocol and rebuilding tags a kill or a failed
// write left wrong.
#pragma once

#include "xbase/mdx/block.h"
#include "xbase/mdx/build.h"
#include "xbase/mdx/driver.h"
#include "xbase/mdx/format.h"
#include "xbase/mdx/header.h"
#include "xbase/mdx/maintain.h"
#include "xbase/mdx/open.h"
#include "xbase/mdx/order.h"
#include "xbase/mdx/pages.h"
#include "xbase/mdx/repair.h"
#include "xbase/mdx/search.h"
#include "xbase/mdx/semaphore.h"
