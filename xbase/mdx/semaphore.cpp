#include "xbase/mdx/semaphore.h"

#include <memory>

#include "xbase/engine/errors.h"
#include "xbase/engine/files.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"
#include "xbase/mdx/block.h"

namespace xbase {

namespace {

constexpr uint8_t kSemaphoreAreas = 34;

struct AreaSemaphore {
  std::unique_ptr<SemaphoreState> state;  // logged in
  int32_t readLevel = 0;
  int32_t lockLevel = 0;
};

// Never destroyed: tables may close while the program ends.
AreaSemaphore& Semaphore(uint8_t area) {
  static auto* areas = new std::array<AreaSemaphore, kAreaSlots + 1>();
  return (*areas)[area <= kAreaSlots ? area : 0];
}

// Enters or leaves one nesting level; the outermost level acts.
void Nest(int32_t AreaSemaphore::*level, bool enter, SemaphoreAction in, SemaphoreAction out,
          std::string_view procedure) {
  int32_t& n = Semaphore(CurrentArea).*level;
  if (enter) {
    if (n == 0) HandleSemafore(in);
    ++n;
    return;
  }
  --n;
  if (n < 0) {
    SetError(254, "Non-symmetrical Lock-Unlock [" + std::string(procedure) + "]");
    return;
  }
  if (n == 0) HandleSemafore(out);
}

}  // namespace

void HandleSemafore(SemaphoreAction action) {
  if (CurrentArea > kSemaphoreAreas)
    IndexFailure(254, "Work area [" + std::to_string(CurrentArea) + "] out of range. [HandleSemafore]");
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr || area->Exclusive) return;
  AreaSemaphore& s = Semaphore(CurrentArea);
  switch (action) {
    case SemaphoreAction::Login:
      if (!s.state) s.state = std::make_unique<SemaphoreState>();
      break;
    case SemaphoreAction::Logout:
      s.state.reset();
      break;
    case SemaphoreAction::IncRead:
    case SemaphoreAction::DecRead:
    case SemaphoreAction::LockSemaphore:
    case SemaphoreAction::UnlockSemaphore:
      // No semaphore file yet: reads and updates need nobody's leave.
      break;
  }
}

void SetReadSemaphoreProc(bool enter) {
  Nest(&AreaSemaphore::readLevel, enter, SemaphoreAction::IncRead, SemaphoreAction::DecRead,
       "SetReadSemaphoreProc");
}

void SetLockSemaphoreProc(bool lock) {
  Nest(&AreaSemaphore::lockLevel, lock, SemaphoreAction::LockSemaphore, SemaphoreAction::UnlockSemaphore,
       "SetLockSemaphoreProc");
}

SemaphoreState* SemaphoreStateOf(uint8_t area) {
  if (area == 0 || area > kSemaphoreAreas) return nullptr;
  return Semaphore(area).state.get();
}

std::string SemaphoreFileName() { return ForceExtension(CurrentDbfName(), "@S@"); }

void ForgetSemaphoreState(uint8_t area) {
  if (area == 0 || area > kAreaSlots) return;
  Semaphore(area) = AreaSemaphore{};
}

}  // namespace xbase
