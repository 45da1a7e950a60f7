/*
 * Switches the controlling order of the current area. Set_Order_To checks the number against the
 * index header's tag count and either marks natural order for 0 or, under the semaphore read
 * level, has SwapOrder bring tag n into slot 1. It then syncs the index and refreshes the current
 * key, restoring the found flag afterwards.
 */
#include "xbase/mdx/order.h"

#include <string>
#include <utility>

#include "xbase/engine/errors.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/workarea.h"
#include "xbase/mdx/block.h"
#include "xbase/mdx/header.h"
#include "xbase/mdx/search.h"
#include "xbase/mdx/semaphore.h"

namespace xbase {

namespace {

// Moves tag n into slot 1.
void SwapOrder(int n) {
  TDbfArea& area = *CurrentDbfArea();
  AreaIndexTables& tables = AreaTables(CurrentArea);
  tables.naturalOrder = false;
  if (area.RecCount > 0) IndexGo(area.RecNo);
  const int current = CurrentOrder();
  if (n == current) return;
  auto& slots = tables.slots;
  // While tag a controls, tag 1 stands in slot a.
  if (!(n == 1 ? slots[static_cast<std::size_t>(current)] : slots[static_cast<std::size_t>(n)]))
    IndexFailure(221, "Index not open.. (DBF=" + area.FileName + ") [Set_Order_To(" + std::to_string(n) + ")]");
  // The old controlling tag's end flag is read before the swaps, so the new tag can also be placed
  // at the end.
  const bool wasAtEnd = std::exchange(slots[1]->atEnd, false);
  // Example: tag 3 controls, so tag 1 sits in slot 3; swapping slots 1 and 3 sends both home
  // before tag n moves in.
  if (current != 1) std::swap(slots[1], slots[static_cast<std::size_t>(current)]);  // every tag home
  if (n != 1) std::swap(slots[1], slots[static_cast<std::size_t>(n)]);
  // The new controlling tag finds its place again from its key buffer.
  TTagContext& now = *slots[1];
  now.pathValid = false;
  now.onEndItem = false;
  IndexModule.searchSlot = IndexModule.keySlot = 1;
  if (area.RecCount == 0) {
    RefreshCurrentKey();
  } else if (wasAtEnd) {
    GoIndexEnd();
    RefreshCurrentKey();
  }
}

}  // namespace

int CurrentOrder() {
  if (CheckInUse("CurrentOrder")) return 0;
  // Natural order answers 0 even while tags stay open.
  if (AreaTables(CurrentArea).naturalOrder) return 0;
  const TTagContext* tag = CurrentTag(1);
  return tag != nullptr ? tag->tagNumber : 0;
}

void Set_Order_To(int n) {
  if (CheckInUse("Set_Order_To")) return;
  const std::string call = "Set_Order_To(" + std::to_string(n) + ")";
  if (IndexNotOpen(call)) return;
  ClearError();
  if (n < 0 || n > MdxTagCount(*CurrentMdxBlock()))
    IndexFailure(220, "Invalid Index Order Specified: SET_ORDER_TO. [" + call + "] (DBF=" + CurrentDbfName() + ")");
  if (n == 0) {
    AreaTables(CurrentArea).naturalOrder = true;
    return;
  }
  SemaphoreReadLevel reading;
  // The found flag of the last search survives the sync and key refresh below.
  struct KeepFound {
    uint8_t found = IndexModule.found;
    ~KeepFound() { IndexModule.found = found; }
  } keep;
  SwapOrder(n);
  SyncIndex(true);
  RefreshCurrentKey();
}

}  // namespace xbase
