// The controlling order of a work area: one tag of its open index, or
// record order (natural order) while the index stays open.  The controlling
// tag always stands in order slot 1; when tag k (k != 1) controls, tag 1
// stands in slot k and every other tag in its home slot.
#pragma once

namespace xbase {

// The number of the controlling tag; 0 without a table (215 stored), in
// natural order and without an index.
int CurrentOrder();
// Makes tag n the controlling tag (0: natural order) and places every open
// tag on the current record.  220 for a number past the tags, 221 without
// an index, both through IndexFailure.
void Set_Order_To(int n);

}  // namespace xbase
