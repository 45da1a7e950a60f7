#include "platform/qt/qt_ui.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include "platform/dataset/application.h"
#include "platform/qt/message_window.h"
#include "platform/qt/qt_text.h"

namespace platform {
namespace {

QMessageBox::Icon ToQt(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Stop: return QMessageBox::Critical;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQt(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::Ok: return QMessageBox::Ok;
    case MsgButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

// Engine text ends its lines with carriage return and line feed.
QString BoxText(std::string_view ansi) {
  QString text = MessageToQString(ansi);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar(u'\r'), QChar(u'\n'));
  return text;
}

}  // namespace

std::unique_ptr<QMessageBox> QtUi::BuildMessageBox(std::string_view text,
                                                   std::string_view caption, MsgIcon icon,
                                                   MsgButtons buttons, QWidget* owner) {
  auto box = std::make_unique<QMessageBox>(ToQt(icon), AnsiToQString(caption), QString(),
                                           ToQt(buttons), owner);
  box->setTextFormat(Qt::PlainText);
  box->setText(BoxText(text));
  return box;
}

MsgResult QtUi::MessageBox(std::string_view text, std::string_view caption, MsgIcon icon,
                           MsgButtons buttons) {
  // The owner may be destroyed while the box runs, and takes the box with
  // it: watch the box rather than own it twice.
  QPointer<QMessageBox> box(BuildMessageBox(text, caption, icon, buttons, QWidget::mouseGrabber()).release());
  box->exec();
  const QMessageBox::StandardButton clicked =
      box ? box->standardButton(box->clickedButton()) : QMessageBox::NoButton;
  delete box.data();
  switch (clicked) {
    case QMessageBox::Yes: return MsgResult::Yes;
    case QMessageBox::No: return MsgResult::No;
    case QMessageBox::Cancel: return MsgResult::Cancel;
    case QMessageBox::Ok: return MsgResult::Ok;
    default: break;
  }
  // Closed without a button (Escape or the window's close button): the
  // answer of escaping the box.
  switch (buttons) {
    case MsgButtons::Ok: return MsgResult::Ok;
    case MsgButtons::YesNo: return MsgResult::No;
    default: return MsgResult::Cancel;
  }
}

std::unique_ptr<MessageWindow> QtUi::CreateMessageWindow() {
  QWidget* centre_on = main_window_;
  if (centre_on == nullptr) {
    QWidget* active = QApplication::activeWindow();
    if (qobject_cast<QtMessageWindow*>(active) == nullptr) centre_on = active;
  }
  return std::make_unique<QtMessageWindow>(centre_on);
}

void QtUi::ProcessPendingPaint() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                                  QEventLoop::X11ExcludeTimers);
}

namespace {

// Tells the application of every click and key press, so that a failure
// the user meets again by acting is told again, and one that comes back by
// itself is not.
class InputWatch final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::Wheel:
        Application().UserActed();
        break;
      default:
        break;
    }
    return false;
  }
};

}  // namespace

void WatchUserInput() {
  static QPointer<InputWatch> watch;
  QCoreApplication* application = QCoreApplication::instance();
  if (watch || application == nullptr) return;
  // Made without a parent first: taking one sends an event, which comes
  // back here.
  watch = new InputWatch;
  watch->setParent(application);
  application->installEventFilter(watch);
  Application().WatchingInput();
}

bool NotifyGuarded(QApplication& application, QObject* receiver, QEvent* event) {
  WatchUserInput();
  try {
    return application.QApplication::notify(receiver, event);
  } catch (...) {
    // The same failure again with nothing done by the user since its box
    // went: every event of the dialog it escaped in meets it.  The dialog is
    // left, as Escape would leave it, so that the user gets back to the main
    // window and can go on or quit.
    if (Application().HandleException() != TApplication::Told::Repeated) return false;
  }
  QWidget* window = receiver->isWidgetType() ? static_cast<QWidget*>(receiver)->window() : nullptr;
  auto* dialog = qobject_cast<QDialog*>(window);
  // Left once, however many events fail before it goes.
  static QPointer<QDialog> leaving;
  if (dialog == nullptr || !dialog->isVisible() || leaving == dialog) return false;
  leaving = dialog;
  QMetaObject::invokeMethod(
      dialog,
      [dialog] {
        leaving = nullptr;
        dialog->reject();
      },
      Qt::QueuedConnection);
  return false;
}

}  // namespace platform
