#include "platform/qt/qt_ui.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <iostream>
#include <string>

#include "platform/dataset/application.h"
#include "platform/dataset/exceptions.h"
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

// What the guard remembers of the failures it showed.
struct EscapedFailures {
  bool showing = false;     // a failure's box is up
  std::string last;         // the failure shown last
  bool inputSince = false;  // the user has clicked or typed since its box went
};
EscapedFailures& Escaped() {
  static EscapedFailures escaped;
  return escaped;
}

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool NotifyGuarded(QApplication& application, QObject* receiver, QEvent* event) {
  EscapedFailures& escaped = Escaped();
  if (!escaped.showing && IsUserInput(event->type())) escaped.inputSince = true;
  std::string text;
  try {
    return application.QApplication::notify(receiver, event);
  } catch (const EAbort&) {
    return false;
  } catch (const std::exception& e) {
    text = Application().Describe(e);
  } catch (...) {
    // The engine's halt goes on its way.
    Application().HandleException();
    return false;
  }
  // While a failure is being shown, the events its box lets through may
  // fail too: one box at a time.  The same failure again with nothing done
  // by the user since its box went is one that every event of a window
  // meets: showing it again would bring the box back for good.  The dialog
  // it escaped in (if any) is left instead, as Escape would, so that the
  // user gets back to the main window and can go on or quit.
  const bool repeated = text == escaped.last && !escaped.inputSince;
  if (escaped.showing || repeated) {
    std::cerr << Application().Title << ": " << text << '\n';
    QWidget* window = receiver->isWidgetType() ? static_cast<QWidget*>(receiver)->window() : nullptr;
    auto* dialog = qobject_cast<QDialog*>(window);
    if (repeated && dialog != nullptr && dialog->isVisible())
      QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    return false;
  }
  escaped.showing = true;
  escaped.last = text;
  Ui().MessageBox(text, Application().Title, MsgIcon::Stop, MsgButtons::Ok);
  escaped.showing = false;
  escaped.inputSince = false;
  return false;
}

}  // namespace platform
