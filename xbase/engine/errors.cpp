/*
 * Keeps the engine's one error state and turns error numbers into texts from a fixed catalogue.
 * SetError and SetFileResult store a number, a pending copy and a message; with processImmediately
 * on, ProcessError then passes the error to a user handler, raises EXbError in raise mode, or
 * shows a stop box and throws EngineHalt. GetErrorMessage and GetErrorText take the message and
 * zero the pending number, so each stored error is reported once, while number stays until the
 * next error is set.
 */
#include "xbase/engine/errors.h"

#include <array>
#include <utility>

#include "platform/os/ui_services.h"

namespace xbase {

// Shared by every engine call; the last error set overwrites the one before.
EngineErrorState EngineError;

namespace {

struct CatalogueEntry {
  uint16_t number;
  std::string_view text;
};

// Looked up by number with a linear search; several numbers share one text, such as 4 and 18.
constexpr CatalogueEntry kCatalogue[] = {
    {1, "Invalid DOS function code"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {8, "Not enough memory"},
    {9, "Memory block address invalid"},
    {10, "Environment invalid"},
    {11, "Format invalid"},
    {12, "Invalid file access code"},
    {13, "Data invalid"},
    {14, "Unknown unit"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {18, "Too many open files"},
    {19, "Disk write-protected"},
    {20, "Unknown unit"},
    {21, "Drive not ready"},
    {22, "Unknown command"},
    {23, "CRC error in data"},
    {24, "Bad drive request structure length"},
    {25, "Disk seek error"},
    {26, "Unknown media type"},
    {27, "Disk sector not found"},
    {28, "Printer out of paper"},
    {29, "Device write fault"},
    {30, "Device read fault"},
    {31, "General failure"},
    {32, "File sharing violation"},
    {33, "File lock violation"},
    {34, "Disk change invalid"},
    {35, "File Control Block unavailable"},
    {36, "File sharing buffer overflow"},
    {50, "Unsupported network request"},
    {51, "Remote machine not listening"},
    {52, "Duplicate name on network"},
    {53, "Network name not found"},
    {54, "Network busy"},
    {55, "Device no longer exists on network"},
    {56, "Net-Bios command limit exceeded"},
    {57, "Error in network adapter hardware"},
    {58, "Incorrect response from network"},
    {59, "Unexpected network error"},
    {60, "Remote adapter incompatible"},
    {100, "Disk read error"},
    {101, "Disk write error (probable cause: Disk Full)."},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk write-protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Disk sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "File sharing violation"},
    {200, "Division by zero error"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay-manager not installed"},
    {209, "Overlay file read error"},
    {210, "Not a dBASE data file"},
    {211, "Invalid database field type encountered"},
    {212, "Request beyond range"},
    {213, "End of file found unexpectedly"},
    {214, "File already in use"},
    {215, "No database in use"},
    {216, "GP Fault"},
    {217, "Insufficient memory"},
    {218, "Invalid pointer specified"},
    {219, "Cannot duplicate file handle"},
    {220, "Invalid parameter"},
    {221, "Index file not open"},
    {222, "Corrupted index file"},
    {223, "Index version mismatch"},
    {224, "Cyclical relationship detected"},
    {225, "Exclusive Use() required"},
    {226, "BROWSE not active"},
    {227, "Insufficient disk space "},
    {228, "Unbalanced Push/Pop operation "},
    {229, "dBASE IV memo files not supported"},
    {230, "No dBASE memory variables loaded"},
    {231, "Screen library not open"},
    {239, "Missing colon in time"},
    {240, "Non-numeric character in time"},
    {241, "Invalid time specified"},
    {242, "Negative time specified"},
    {243, "TimeDiff result negative"},
    {254, "Engine internal error"},
    {266, "Invalid size"},
    {1003, "Invalid memo address"},
    {1004, "Disk full"},
    {1005, "Memo file write error"},
    {1007, "Memo file is already open"},
    {1012, "Insufficient disk space to pack memo file"},
    {1017, "Cannot lock memo file"},
    {1018, "Cannot unlock memo file"},
    {1019, "Invalid memo operation: database not open or no memo field in database"},
    {1100, "Not a valid operation on Linked List"},
    {1101, "Virtual File Manager Unit not Linked in"},
    {1102, "Virtual File Memory Management Error"},
    {1103, "Invalid Operation "},
    {1200, "Record not locked"},
    {1201, "File not locked"},
    {1202,
     "Semaphore file error. Possible solutions: log into network or load SHARE.EXE before "
     "running Windows"},
    {1300, "File format not supported"},
};

// Adding or removing an entry fails compilation until this count is changed with it.
static_assert(std::size(kCatalogue) == 121, "the catalogue knows 121 single numbers");

}  // namespace

// Exit statuses only go up to 255: 33 exits with 33, while 0 and larger numbers such as 1017 exit
// with 255.
int HaltExitStatus(uint16_t number) { return number >= 1 && number <= 255 ? number : 255; }
int EngineHalt::ExitStatus() const { return HaltExitStatus(number_); }

std::string_view CatalogueText(uint16_t number) {
  // Checked before the catalogue; its nearest entries, 1202 and 1300, lie outside this range.
  if (number >= 1203 && number <= 1299) return "Network Error";
  for (const auto& e : kCatalogue)
    if (e.number == number) return e.text;
  return "Undefined error";
}

std::string ErrorText(uint16_t number) {
  // Otherwise, for example, 2 gives "Error # 2 (File not found)", and a number the catalogue
  // lacks, such as 7, gives "Error # 7 (Undefined error)".
  if (number == 0) return {};
  std::string text = "Error # ";
  text += std::to_string(number);
  text += " (";
  text += CatalogueText(number);
  text += ")";
  return text;
}

void SetError(uint16_t number, std::string_view message) {
  EngineError.number = number;
  EngineError.pending = number;
  EngineError.message.assign(message);
  if (EngineError.processImmediately) ProcessError();
}

// Also stores 0, which clears a previous error, and drops the message.
void StoreFileResult(uint16_t number) {
  EngineError.number = number;
  EngineError.pending = number;
  EngineError.message.clear();
}

void SetFileResult(uint16_t number) {
  StoreFileResult(number);
  // A zero result is stored but never processed.
  if (number != 0 && EngineError.processImmediately) ProcessError();
}

void ProcessError() {
  EngineErrorState& e = EngineError;
  // Once a halt has begun, later errors are neither shown nor thrown again.
  if (e.halting) return;
  // Processing re-arms the pending number even after its message was taken.
  e.pending = e.number;
  // The handler runs even for number 0 and replaces the whole report, raise and halt path.
  if (e.userHandler) {
    e.userHandler();
    return;
  }
  if (e.number == 0) return;
  // Building the report takes the message and zeroes pending, so GetErrorText afterwards returns
  // nothing.
  std::string report = ErrorText(e.number) + "\r\n" + GetErrorMessage();
  // RaiseXbError throws, so the box and the halt below are reached only outside raise mode.
  if (e.raiseMode) RaiseXbError(report);
  if (report.size() > kHaltBoxLimit) report.resize(kHaltBoxLimit);
  platform::Ui().MessageBox(report, kHaltCaption, platform::MsgIcon::Stop,
                            platform::MsgButtons::Ok);
  // Set before the throw so that errors raised while the halt unwinds return at once.
  e.halting = true;
  throw EngineHalt(e.number);
}

std::string GetErrorMessage() {
  // The message is moved out, leaving it empty for the next call.
  std::string message = std::exchange(EngineError.message, std::string());
  EngineError.pending = 0;
  return message;
}

std::string GetErrorText() {
  // After SetError(211, m) this gives "Error # 211 (Invalid database field type encountered)", a
  // line end and m; a second call gives an empty text.
  if (EngineError.pending == 0) return {};
  std::string text = ErrorText(EngineError.pending);
  text += "\r\n";
  text += GetErrorMessage();
  return text;
}

// Both setters return the previous setting, so a caller can restore it afterwards.
bool SetProcessImmediately(bool on) { return std::exchange(EngineError.processImmediately, on); }
bool SetRaiseMode(bool on) { return std::exchange(EngineError.raiseMode, on); }

void RaiseXbError(std::string_view text) { throw EXbError(std::string(text)); }

}  // namespace xbase
