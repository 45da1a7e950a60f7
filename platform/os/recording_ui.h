// A UI-services double for tests: records every message box and answers with
// a preset result, and records what each message window showed.
#pragma once

#include <memory>
#include <string>
#include <utility>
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

  // One Show of a message window, with the caption in force at that moment.
  struct Shown {
    std::string caption;
    std::string text;
    bool operator==(const Shown&) const = default;
  };

  struct Window {
    std::string caption;        // as last set
    std::vector<Shown> shown;   // every Show, in order
    bool open = true;           // false once its owner freed it
  };

  MsgResult MessageBox(std::string_view text, std::string_view caption, MsgIcon icon,
                       MsgButtons buttons) override {
    boxes.push_back({std::string(text), std::string(caption), icon, buttons});
    return answer;
  }

  std::unique_ptr<MessageWindow> CreateMessageWindow() override {
    windows.push_back(std::make_shared<Window>());
    return std::make_unique<RecordedWindow>(windows.back());
  }

  void ProcessPendingPaint() override { ++paints; }

  std::vector<Box> boxes;
  // How often pending painting was let through.
  int paints = 0;
  MsgResult answer = MsgResult::Ok;
  // Every message window created, in order; a record outlives its window.
  std::vector<std::shared_ptr<Window>> windows;

 private:
  class RecordedWindow final : public MessageWindow {
   public:
    explicit RecordedWindow(std::shared_ptr<Window> record) : record_(std::move(record)) {}
    ~RecordedWindow() override { record_->open = false; }
    void SetCaption(std::string_view caption) override { record_->caption = caption; }
    void Show(std::string_view text) override {
      record_->shown.push_back({record_->caption, std::string(text)});
    }

   private:
    std::shared_ptr<Window> record_;
  };
};

}  // namespace platform
