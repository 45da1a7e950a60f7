// Answers to the statement's questions given in advance, and a record of
// every message.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "statement/app_ui.h"

namespace statement_testing {

class ScriptedUi : public statement::AppUi {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool Confirm(const std::string& text, statement::DefaultAnswer answer) override {
    questions.push_back(text);
    defaults.push_back(answer);
    const bool yes = Next(confirms, false);
    if (afterConfirm) afterConfirm();
    return yes;
  }
  bool RetryOrCancel(const std::string& text) override {
    questions.push_back(text);
    if (beforeRetryAnswer) beforeRetryAnswer();
    return Next(retries, false);
  }
  // A text the check refuses is told, and the next one is typed into the
  // box that stays open.
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& initial, const statement::TextCheck& check) override {
    questions.push_back(caption + "|" + prompt + "|" + initial);
    for (;;) {
      std::optional<std::string> typed = Next(texts, std::optional<std::string>());
      const std::string refusal = typed && check ? check(*typed) : std::string();
      if (refusal.empty()) return typed;
      messages.push_back(refusal);
    }
  }
  std::optional<std::string> ChooseFolder(const std::string&, const std::string& start) override {
    folderStarts.push_back(start);
    return Next(folders, std::optional<std::string>());
  }

  std::vector<std::string> messages, questions, folderStarts;
  // The default answer of each Yes or No question, in order.
  std::vector<statement::DefaultAnswer> defaults;
  std::deque<bool> confirms, retries;
  std::deque<std::optional<std::string>> texts, folders;
  // Runs when a Retry or Cancel question is asked, before it is answered.
  std::function<void()> beforeRetryAnswer;
  // Runs once a Yes or No question has been answered, as its box goes.
  std::function<void()> afterConfirm;

 private:
  template <typename T>
  static T Next(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = queue.front();
    queue.pop_front();
    return value;
  }
};

}  // namespace statement_testing
