/*
 * Holds the caption and text that the platform message window shows and passes each change on to
 * it. TXbProgress100 redraws its bar through Display, so an emptied bar is painted too.
 */
#include "xbase/engine/msgwin.h"

#include "xbase/engine/strings.h"
#include "xbase/engine/workarea.h"

namespace xbase {

TXbMsg::TXbMsg() : window_(platform::Ui().CreateMessageWindow()) {}

TXbMsg::~TXbMsg() = default;

void TXbMsg::ShowMsg(std::string_view text) {
  if (!text.empty()) text_ = text;
  const KeepEngineState kept;
  window_->Show(text_);
}

void TXbMsg::SetCaption(std::string_view caption) {
  caption_ = caption;
  window_->SetCaption(caption_);
}

void TXbMsg::Display(std::string_view text) {
  text_ = text;
  const KeepEngineState kept;
  window_->Show(text_);
}

TXbProgress100::TXbProgress100() : TXbProgress100("Progress") {}

TXbProgress100::TXbProgress100(std::string_view caption) {
  SetCaption(caption);
  bar_ = REPLICATE(kStepChar, kSteps);
  Display(bar_);
}

void TXbProgress100::Advance() {
  // With 100 steps the bar shrinks from 100 characters to 0 over 100 calls; the 101st call fills
  // it to 100 again.
  if (bar_.empty()) {
    bar_ = REPLICATE(kStepChar, kSteps);
  } else {
    bar_.erase(0, 1);
  }
  Display(bar_);
}

}  // namespace xbase
