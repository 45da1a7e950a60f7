// Named points inside the engine's multi-step writes (between a pack's
// renames, between an append's record and header writes) at which a test
// can stop the process, to show that a kill there leaves the files usable.
// Without a hook installed a point costs one load and one compare.
#pragma once

#include <string_view>

namespace xbase {

using CrashPointHook = void (*)(std::string_view point);

namespace detail {
inline CrashPointHook crashPointHook = nullptr;
}

// Installs the hook that every point calls with its name (nullptr: none).
inline void SetCrashPointHook(CrashPointHook hook) { detail::crashPointHook = hook; }

inline void CrashPoint(std::string_view point) {
  if (detail::crashPointHook != nullptr) detail::crashPointHook(point);
}

}  // namespace xbase
