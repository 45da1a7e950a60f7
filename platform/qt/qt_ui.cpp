#include "platform/qt/qt_ui.h"

#include <QApplication>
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

bool NotifyGuarded(QApplication& application, QObject* receiver, QEvent* event) {
  try {
    return application.QApplication::notify(receiver, event);
  } catch (...) {
    Application().HandleException();
    return false;
  }
}

}  // namespace platform
