// Kestrane: the statement application.
//
//   Kestrane                          the program, on the data folder that
//                                     qks.ini beside it names
//   Kestrane --screenshots <folder>   pictures of the main window with the
//                                     General window, the matter dialog, the
//                                     about window and each section window,
//                                     on a sample matter in <folder>/data
//                                     (for review)
#include <QApplication>
#include <QTimer>

#include <cstring>
#include <iostream>

#include "platform/qt/qt_ui.h"
#include "statement/app_context.h"
#include "statement/main_window.h"
#include "statement/screenshots.h"
#include "statement/settings.h"

int main(int argc, char** argv) {
  platform::GuardedApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Kestrane"));
  platform::QtUi ui;
  platform::ScopedUi installed(ui);

  if (argc == 3 && std::strcmp(argv[1], "--screenshots") == 0) {
    const std::string failure = statement::SaveScreenshots(argv[2]);
    if (!failure.empty()) {
      std::cerr << failure << '\n';
      return 1;
    }
    return 0;
  }
  if (argc != 1) {
    std::cerr << "usage: Kestrane [--screenshots <folder>]\n";
    return 2;
  }

  statement::QtAppUi answers;
  statement::AppContext context(statement::AppSettings(statement::ProgramFolder()), answers);
  statement::MainWindow window(context);
  answers.SetParent(&window);
  ui.SetMainWindow(&window);
  if (!window.Start()) return 0;
  window.showMaximized();
  return app.exec();
}
