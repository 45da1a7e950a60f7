// A UI-services double for tests: records every message box and answers with
// a preset result.
#pragma once

#include <string>
#include <vector>

#include "platform/os/ui_services.h"

namespace platform {

class RecordingUi final : public UiServices {
 public:
  struct Box {
    std::string text;
    std::string caption;
    MsgIcon icon;
    MsgButtons buttons;
  };

  MsgResult MessageBox(std::string_view text, std::string_view caption, MsgIcon icon,
                       MsgButtons buttons) override {
    boxes.push_back({std::string(text), std::string(caption), icon, buttons});
    return answer;
  }

  std::vector<Box> boxes;
  MsgResult answer = MsgResult::Ok;
};

}  // namespace platform
