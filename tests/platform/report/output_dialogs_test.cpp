/*
 * Tests the Qt output dialogs by driving each modal window from a timer while the test body makes
 * the blocking call that opens it. WhenModal polls every 10 ms for an active modal widget of the
 * wanted type and hands it to an action that sets it up and then accepts or rejects it. The
 * polling timers fire inside the dialog's own event loop, so the timer must be scheduled before
 * the blocking call. One `missed` flag per test collects timeouts from every WhenModal call in
 * that test and is checked at the end. OutputOptionsDialog is also checked directly, without being
 * shown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRadioButton>
#include <QTimer>

#include <functional>

#include "platform/report/qt_output_dialogs.h"
#include "platform/report/render.h"
#include "tests/support/temp_dir.h"

namespace platform::report {
namespace {

// Once a modal window of type W is up, hands it to `act` (which closes it).
// `missed` is set when none comes up within five seconds.
template <typename W>
void WhenModal(std::function<void(W&)> act, bool* missed, int triesLeft = 500) {
  // Each retry schedules a new single-shot timer rather than a repeating one; 500 tries at 10 ms
  // make the five seconds. The lambda is mutable so `act` can be moved on into the next try.
  QTimer::singleShot(10, [act = std::move(act), missed, triesLeft]() mutable {
    // qobject_cast gives null both when no modal window is up and when a modal of another type is
    // active, so either case keeps waiting.
    if (auto* window = qobject_cast<W*>(QApplication::activeModalWidget())) {
      act(*window);
    } else if (triesLeft > 0) {
      WhenModal<W>(std::move(act), missed, triesLeft - 1);
    } else {
      *missed = true;
    }
  });
}

TEST(OutputOptionsDialog, OffersPrinterPreviewAndAPdfFile) {
  // The constructor argument picks which radio button starts checked.
  OutputOptionsDialog dialog(Destination::Preview);
  EXPECT_EQ(dialog.windowTitle(), "Output Options");
  EXPECT_EQ(dialog.Button(Destination::Printer)->text(), "Printer");
  EXPECT_EQ(dialog.Button(Destination::Preview)->text(), "Preview");
  EXPECT_EQ(dialog.Button(Destination::File)->text(), "File");
  EXPECT_TRUE(dialog.Button(Destination::Preview)->isChecked());
  EXPECT_EQ(dialog.Chosen(), Destination::Preview);
  // The format box holds only the PDF entry and is enabled only while File is checked, as the
  // toggles below show.
  ASSERT_EQ(dialog.FormatBox()->count(), 1);
  EXPECT_EQ(dialog.FormatBox()->itemText(0), "Adobe Acrobat (PDF)");
  EXPECT_FALSE(dialog.FormatBox()->isEnabled());
  dialog.Button(Destination::File)->setChecked(true);
  EXPECT_EQ(dialog.Chosen(), Destination::File);
  EXPECT_TRUE(dialog.FormatBox()->isEnabled());
  dialog.Button(Destination::Printer)->setChecked(true);
  EXPECT_EQ(dialog.Chosen(), Destination::Printer);
  EXPECT_FALSE(dialog.FormatBox()->isEnabled());
}

TEST(QtOutputDialogs, TheDestinationIsTheOneChosenOrNoneWhenCancelled) {
  QtOutputDialogs dialogs;
  bool missed = false;
  // Scheduled before ChooseDestination because that call blocks until the timer's action accepts
  // the dialog.
  WhenModal<OutputOptionsDialog>(
      [](OutputOptionsDialog& d) {
        d.Button(Destination::File)->setChecked(true);
        d.accept();
      },
      &missed);
  EXPECT_EQ(dialogs.ChooseDestination(Destination::Preview), Destination::File);
  WhenModal<OutputOptionsDialog>([](OutputOptionsDialog& d) { d.reject(); }, &missed);
  // A rejected dialog gives nullopt whatever the initial choice was.
  EXPECT_EQ(dialogs.ChooseDestination(Destination::Printer), std::nullopt);
  EXPECT_FALSE(missed);
}

TEST(QtOutputDialogs, TheFileIsAPdfFile) {
  testing_support::TempDir dir;
  QtOutputDialogs dialogs;
  bool missed = false;
  QStringList filters;
  WhenModal<QFileDialog>(
      [&](QFileDialog& d) {
        filters = d.nameFilters();
        EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
        // The name has no extension; ChooseFile returns it with ".pdf" appended.
        d.selectFile(QString::fromStdString(dir.file("statement")));
        // QFileDialog declares its accept override protected, so the call goes through the public
        // QDialog::accept; virtual dispatch still runs the file dialog's own accept.
        static_cast<QDialog&>(d).accept();
      },
      &missed);
  EXPECT_EQ(dialogs.ChooseFile(), dir.file("statement.pdf"));
  EXPECT_EQ(filters, QStringList{"Adobe Acrobat (PDF) (*.pdf)"});
  WhenModal<QFileDialog>([](QFileDialog& d) { d.reject(); }, &missed);
  EXPECT_EQ(dialogs.ChooseFile(), std::nullopt);
  EXPECT_FALSE(missed);
}

TEST(QtOutputDialogs, APrintDialogCancelledPrintsNothing) {
  QtOutputDialogs dialogs;
  QPrinter printer;
  bool missed = false;
  WhenModal<QPrintDialog>([](QPrintDialog& d) { d.reject(); }, &missed);
  EXPECT_FALSE(dialogs.SetUpPrinter(printer));
  EXPECT_FALSE(missed);
}

TEST(QtOutputDialogs, ThePreviewIsMaximizedAtOneHundredPerCent) {
  QtOutputDialogs dialogs;
  Document doc;
  doc.pages.resize(2);
  doc.pages[0].ops.push_back(TextOp{36, 36, 200, 12, "one", Font{"DejaVu Sans", 10}});
  doc.pages[1].ops.push_back(TextOp{36, 36, 200, 12, "two", Font{"DejaVu Sans", 10}});
  QPrinter printer(QPrinter::HighResolution);
  printer.setFullPage(true);
  printer.setPageLayout(PageLayoutOf(doc));
  bool missed = false;
  QString title;
  bool maximized = false;
  QPrintPreviewWidget::ZoomMode mode = QPrintPreviewWidget::FitToWidth;
  qreal zoom = 0;
  int pages = 0;
  WhenModal<QPrintPreviewDialog>(
      [&](QPrintPreviewDialog& d) {
        // Let the preview lay itself out before looking.
        QElapsedTimer clock;
        clock.start();
        auto* view = d.findChild<QPrintPreviewWidget*>();
        // Pumps events for up to two seconds until the preview shows pages, so the page count and
        // zoom read below are the ones after layout.
        while (view != nullptr && view->pageCount() == 0 && clock.elapsed() < 2000)
          QApplication::processEvents(QEventLoop::AllEvents, 10);
        title = d.windowTitle();
        maximized = d.isMaximized();
        // Without a preview widget the values keep their starting FitToWidth, 0 and 0, and the
        // expectations below fail.
        if (view != nullptr) {
          mode = view->zoomMode();
          zoom = view->zoomFactor();
          pages = view->pageCount();
        }
        d.reject();
      },
      &missed);
  int painted = 0;
  // Preview blocks until the scripted reject. The paint callback may run more than once, so the
  // count is only required to be at least one.
  dialogs.Preview(printer, [&](QPrinter& target) {
    ++painted;
    PaintPages(target, doc, {0, 1});
  });
  EXPECT_FALSE(missed);
  EXPECT_EQ(title, "Report Preview");
  EXPECT_TRUE(maximized);
  EXPECT_EQ(mode, QPrintPreviewWidget::CustomZoom);
  EXPECT_DOUBLE_EQ(zoom, 1.0);
  EXPECT_EQ(pages, 2);
  EXPECT_GE(painted, 1);
}

}  // namespace
}  // namespace platform::report
