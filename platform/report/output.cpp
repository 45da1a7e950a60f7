/*
 * Runs one report: it asks the dialogs for a destination and, for a file or a printer, for the
 * file name or the printer set-up. It then calls the caller's generator with a status callback and
 * sends the finished Document to the PDF writer, the printer or the preview. StatusText and
 * PdfFileName are the small text helpers Run uses for the status window and the chosen file name.
 */
#include "platform/report/output.h"

#include <QPrinter>

#include <memory>

#include "platform/os/ui_services.h"
#include "platform/report/render.h"

namespace platform::report {

// Only the first "%p" is replaced, and text without one comes back unchanged; ("Printing page %p",
// 3) gives "Printing page 3".
std::string StatusText(const char* text, int page) {
  std::string out(text);
  const std::size_t at = out.find("%p");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(page));
  return out;
}

// Only the part after the last '/' is checked for a dot, so "out/v1.2/report" becomes
// "out/v1.2/report.pdf" while "report.old" stays as it is.
std::string PdfFileName(const std::string& chosen) {
  const std::size_t slash = chosen.rfind('/');
  const std::string last = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
  return last.find('.') == std::string::npos ? chosen + ".pdf" : chosen;
}

bool OutputSystem::Run(const std::function<Document(const std::function<void(int page)>& onPage)>& generate) {
  const std::optional<Destination> destination = dialogs_.ChooseDestination(DefaultDestination);
  if (!destination) return false;
  std::string file;
  // The printer the user sets up, or the one the preview paints on.
  QPrinter printer(QPrinter::HighResolution);
  if (*destination == Destination::File) {
    const std::optional<std::string> chosen = dialogs_.ChooseFile();
    // An empty name is treated like a cancelled dialog.
    if (!chosen || chosen->empty()) return false;
    file = PdfFileName(*chosen);
  } else if (*destination == Destination::Printer) {
    if (!dialogs_.SetUpPrinter(printer)) return false;
  }

  std::unique_ptr<MessageWindow> status = Ui().CreateMessageWindow();
  status->SetCaption(kStatusTitle);
  // Builds a page callback that puts the given text, with the page number in it, into the status
  // window; it refers to status, which must still exist whenever the callback runs.
  auto show = [&](const char* text) {
    return [&status, text](int page) { status->Show(StatusText(text, page)); };
  };
  const Document document = generate(show(kGeneratingText));
  switch (*destination) {
    case Destination::File:
      WritePdf(document, file, show(kPrintingText));
      break;
    case Destination::Printer:
      PrintDocument(printer, document, show(kPrintingText));
      break;
    case Destination::Preview:
      // The status window is closed before the preview opens; the preview's painting gets no
      // status callback.
      status.reset();
      // No print dialog set this printer up, so its full-page mode, layout and document name all
      // come from the document.
      printer.setFullPage(true);
      printer.setPageLayout(PageLayoutOf(document));
      printer.setDocName(QString::fromStdString(document.title));
      dialogs_.Preview(printer, [&](QPrinter& target) { PaintPages(target, document, AllPages(document)); });
      break;
  }
  return true;
}

}  // namespace platform::report
