// The frame of every program that uses the engine.
#pragma once

#include <functional>

namespace xbase {

// Runs the engine's start-up, then `body`, then the engine's finalization,
// and answers the program's exit status: body's result, or the status of a
// halt ("Program halted.") that unwound out of it.
int RunEngineProgram(const std::function<int()>& body);

}  // namespace xbase
