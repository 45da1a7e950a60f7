/*
 * ConverterWindow builds a fixed-size window with a centred bold label. Its first showEvent queues
 * Run. Run calls the conversion with the program folder and a progress callback, turns the result
 * or any exception into an exit status and a message box, and then ends the event loop with that
 * status. RunConverterProgram creates the Qt application and its UI services, runs the engine with
 * the window inside it, and returns the window's status once app.exec() has returned.
 */
#include "convert/window.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "platform/os/ui_services.h"
#include "platform/qt/qt_ui.h"
#include "xbase/dataset/regional.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/program.h"

namespace convert {

ConverterWindow::ConverterWindow(const std::string& caption, Conversion conversion, std::string folder)
    : caption_(caption), conversion_(std::move(conversion)), folder_(std::move(folder)) {
  setWindowTitle(QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size())));
  setFixedSize(405, 153);
  auto* label = new QLabel(QStringLiteral("Kestrane Data Conversion"), this);
  label->setObjectName(QStringLiteral("Label1"));
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
}

void ConverterWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // started_ makes every later show event do nothing, so the conversion runs only once.
  if (started_) return;
  started_ = true;
  // Queued, so that the window is painted before the work begins.
  QTimer::singleShot(0, this, [this] { Run(); });
}

void ConverterWindow::Run() {
  int rows = 0;
  // The window repaints now and then while the rows are copied, and takes no
  // input meanwhile.
  const Progress progress = [&rows] {
    // Paints are processed on every 64th row (64, 128, and so on), so copying is not slowed by a
    // repaint after every row.
    if (++rows % 64 == 0) platform::Ui().ProcessPendingPaint();
  };
  try {
    const ConvertResult result = conversion_(folder_, progress);
    status_ = ExitStatus(result);
    if (!result.message.empty()) {
      platform::Ui().MessageBox(result.message, caption_,
                                result.outcome == Outcome::Failed ? platform::MsgIcon::Stop
                                                                  : platform::MsgIcon::Information,
                                platform::MsgButtons::Ok);
    }
  } catch (const xbase::EngineHalt& halt) {
    // "Program halted." has been shown.
    status_ = halt.ExitStatus();
  } catch (const std::exception& e) {
    platform::Ui().MessageBox(std::string("The conversion failed: ") + e.what(), caption_, platform::MsgIcon::Stop,
                              platform::MsgButtons::Ok);
    // Any other exception ends the program with status 1, after its text has been shown.
    status_ = 1;
  }
  ran_ = true;
  // This ends app.exec() in RunConverterProgram, which then reads Status().
  QCoreApplication::exit(status_);
}

int RunConverterProgram(int argc, char** argv, const std::string& caption, const Conversion& conversion) {
  QApplication app(argc, argv);
  platform::QtUi qtUi;
  // Nobody can answer a modal box on the offscreen platform: there the
  // messages go to standard error.
  std::optional<platform::ScopedUi> installed;
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) installed.emplace(qtUi);
  return xbase::RunEngineProgram([&] {
    xbase::StartDatasetModule();
    // The window lives on this lambda's stack until after app.exec() returns, so its status can
    // still be read there.
    ConverterWindow window(caption, conversion, ProgramFolder());
    qtUi.SetMainWindow(&window);
    window.show();
    app.exec();
    return window.Status();
  });
}

}  // namespace convert
