// The engine's error state: one error number and one message per failure,
// handled at once by default ("Program halted."), only stored while
// immediate handling is off, or raised as EXbError in raise mode.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace xbase {

struct EngineErrorState {
  uint16_t number = 0;   // last failure; 0 = none
  uint16_t pending = 0;  // failure whose text has not been fetched yet
  std::string message;   // what failed, ending in "[operation]"
  bool processImmediately = true;
  bool raiseMode = false;
  bool halting = false;  // set once the program is being halted
  std::function<void()> userHandler;
};

// The process-wide error state.
extern EngineErrorState EngineError;

// Raised by processing in raise mode, and by the index module.
class EXbError : public std::runtime_error {
 public:
  explicit EXbError(const std::string& text) : std::runtime_error(text) {}
};

// A hard input/output failure of the operating system where the engine
// lets the run time's exception through (reading a table header, Peek);
// carries the DOS-style code.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(uint16_t code, const std::string& text) : std::runtime_error(text), code_(code) {}
  uint16_t Code() const { return code_; }

 private:
  uint16_t code_;
};

// Thrown once the "Program halted." box has been closed; it unwinds to the
// program's main, releasing locks and files on the way.  Deliberately not a
// std::exception, so that no handler for ordinary failures swallows it.
class EngineHalt {
 public:
  explicit EngineHalt(uint16_t number) : number_(number) {}
  uint16_t Number() const { return number_; }
  int ExitStatus() const;

 private:
  uint16_t number_;
};

// Exit status of a program halted with error `number`: the number when it is
// 1 to 255, else 255 (a status of 0 would report success).
int HaltExitStatus(uint16_t number);

inline constexpr std::size_t kHaltBoxLimit = 255;
inline constexpr std::string_view kHaltCaption = "Program halted.";

void SetError(uint16_t number, std::string_view message);
// Stores the result of a file call as error number, with no message, and
// processes it when it is not 0 and immediate handling is on.
void SetFileResult(uint16_t number);
// Stores a file result with no message, without processing it.
void StoreFileResult(uint16_t number);
void ProcessError();
std::string ErrorText(uint16_t number);
// The catalogue text alone ("Undefined error" for unknown numbers).
std::string_view CatalogueText(uint16_t number);
std::string GetErrorMessage();
std::string GetErrorText();
bool SetProcessImmediately(bool on);
bool SetRaiseMode(bool on);
[[noreturn]] void RaiseXbError(std::string_view text);
// Clears the error number, as operations that can fail do when they start.
inline void ClearError() { EngineError.number = 0; }
// Forgets the stored error altogether (number, pending number and message),
// so that a failure that follows is the next operation's own.
inline void ForgetError() {
  EngineError.number = 0;
  EngineError.pending = 0;
  EngineError.message.clear();
}

// Switches immediate handling off for a scope and restores the previous mode.
class DeferErrors {
 public:
  DeferErrors() : previous_(SetProcessImmediately(false)) {}
  ~DeferErrors() { SetProcessImmediately(previous_); }
  DeferErrors(const DeferErrors&) = delete;
  DeferErrors& operator=(const DeferErrors&) = delete;

 private:
  bool previous_;
};

// Puts the stored error (number, pending number and message) back at the end
// of a scope, so that what runs inside cannot replace a failure already
// stored.
class KeepError {
 public:
  KeepError() noexcept
      : number_(EngineError.number), pending_(EngineError.pending), message_(std::move(EngineError.message)) {}
  ~KeepError() {
    if (dismissed_) return;
    EngineError.number = number_;
    EngineError.pending = pending_;
    EngineError.message = std::move(message_);
  }
  KeepError(const KeepError&) = delete;
  KeepError& operator=(const KeepError&) = delete;
  // Leaves the error state as the scope leaves it (a new failure stands).
  void Dismiss() { dismissed_ = true; }

 private:
  uint16_t number_;
  uint16_t pending_;
  std::string message_;
  bool dismissed_ = false;
};

// Runs a clean-up step after a failure that is already on its way (an error
// stored, or an exception unwinding): the step's own failures are neither
// reported nor stored and nothing escapes from it, so the earlier failure is
// the one the caller learns.
template <typename Step>
void RunQuietly(Step&& step) noexcept {
  KeepError kept;
  DeferErrors deferred;
  try {
    step();
  } catch (...) {
  }
}

}  // namespace xbase
