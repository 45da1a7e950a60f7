// The output system of reports: the user chooses printer, preview or file
// in "Output Options"; the report is then generated and sent there while
// the "Report Status" window tells which page it is at.  The choices are
// made here; the windows are OutputDialogs, which a program shows with Qt
// (QtOutputDialogs) and tests script.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/report/layout.h"

class QPrinter;

namespace platform::report {

enum class Destination { Printer, Preview, File };

inline constexpr const char* kOutputOptionsTitle = "Output Options";
inline constexpr const char* kStatusTitle = "Report Status";
inline constexpr const char* kGeneratingText = "Generating page %p";
inline constexpr const char* kPrintingText = "Printing page %p";
inline constexpr const char* kPreviewTitle = "Report Preview";
inline constexpr const char* kPdfFormatName = "Adobe Acrobat (PDF)";
inline constexpr const char* kPdfPattern = "*.pdf";

// A status text with its page number in place of "%p".
std::string StatusText(const char* text, int page);

// A PDF file name as chosen, with ".pdf" added when its last part has no
// extension.
std::string PdfFileName(const std::string& chosen);

class OutputDialogs {
 public:
  virtual ~OutputDialogs() = default;
  // "Output Options": printer, preview or file; nothing when cancelled.
  virtual std::optional<Destination> ChooseDestination(Destination initial) = 0;
  // The file to write, of the format "Adobe Acrobat (PDF)" (*.pdf); nothing
  // when cancelled.
  virtual std::optional<std::string> ChooseFile() = 0;
  // The print dialog for the printer; false when cancelled.
  virtual bool SetUpPrinter(QPrinter& printer) = 0;
  // The preview, "Report Preview", maximized at 100 per cent; `paint`
  // paints every page on the printer it is given.  Returns when closed.
  virtual void Preview(QPrinter& printer, const std::function<void(QPrinter&)>& paint) = 0;
};

class OutputSystem {
 public:
  explicit OutputSystem(OutputDialogs& dialogs) : dialogs_(dialogs) {}

  // Where "Output Options" starts.
  Destination DefaultDestination = Destination::Preview;

  // Asks where the report goes (and for the file or the printer), has
  // `generate` lay it out and sends the pages there.  The status window
  // shows "Generating page %p" as the layout starts each page and "Printing
  // page %p" as each page is printed or written; it is gone before the
  // preview comes up and when Run returns.  False when the user cancelled;
  // failures raise ReportError.
  bool Run(const std::function<Document(const std::function<void(int page)>& onPage)>& generate);

 private:
  OutputDialogs& dialogs_;
};

}  // namespace platform::report
