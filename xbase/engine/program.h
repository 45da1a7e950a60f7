// The frame of every program that uses the engine.
#pragma once

#include <functional>

namespace xbase {

// The engine's modules in start-up order: run-time services, then work
// areas, then the memo module (the expression and index modules register
// between work areas and memo).
void StartEngine();
// Finalization in the reverse order.  Every table is closed; the first
// failure to close one is passed on afterwards (a halt, or an exception in
// raise mode).
void StopEngine();
// Whether StartEngine has run and StopEngine has not run since.
bool EngineStarted();

// Runs the engine's start-up, then `body`, then the engine's finalization,
// and answers the program's exit status: the status of a halt ("Program
// halted.") that unwound out of the body or out of the finalization, else
// body's result.  Any other exception goes on to the caller after the
// finalization.
int RunEngineProgram(const std::function<int()>& body);

}  // namespace xbase
