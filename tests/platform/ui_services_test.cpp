/*
 * Tests of StderrUi and of installed UI services. StderrUi writes each message box to stderr as
 * one "caption: text" line and answers with the first button. Its message window writes each shown
 * text after the caption in force, or bare when there is none. ScopedUi makes Ui() return the
 * given services until its scope ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/os/recording_ui.h"
#include "platform/os/ui_services.h"

namespace platform {
namespace {

TEST(StderrUi, MessageBoxWritesOneLineAndAnswersTheFirstButton) {
  struct Case {
    MsgButtons buttons;
    MsgResult answer;
  };
  // Each case pairs a button set with the answer its first button gives.
  const Case cases[] = {{MsgButtons::Ok, MsgResult::Ok},
                        {MsgButtons::OkCancel, MsgResult::Ok},
                        {MsgButtons::YesNo, MsgResult::Yes},
                        {MsgButtons::YesNoCancel, MsgResult::Yes}};
  StderrUi ui;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.buttons));
    ::testing::internal::CaptureStderr();
    const MsgResult answer = ui.MessageBox("Caf\xE9 is closed", "Kestrane", MsgIcon::Warning, c.buttons);
    // The non-ASCII byte in the text is expected re-encoded as two bytes.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Kestrane: Caf\xC3\xA9 is closed\n");
    EXPECT_EQ(answer, c.answer);
  }
}

TEST(StderrUi, MessageWindowWritesEachTextWithTheCaptionInForce) {
  StderrUi ui;
  std::unique_ptr<MessageWindow> window = ui.CreateMessageWindow();
  ::testing::internal::CaptureStderr();
  window->Show("Reading");
  window->SetCaption("Indexing caf\xE9.MDX");
  window->Show("|||");
  window->SetCaption("");
  window->Show("");
  // Traced: no caption gives "Reading\n"; a caption gives "Indexing …: |||\n"; a cleared caption
  // and empty text give "\n".
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Reading\nIndexing caf\xC3\xA9.MDX: |||\n\n");
}

TEST(UiServices, InstalledServicesServeUntilTheirScopeEnds) {
  RecordingUi outer;
  RecordingUi inner;
  ScopedUi first(outer);
  {
    ScopedUi second(inner);
    EXPECT_EQ(&Ui(), &inner);
    Ui().MessageBox("text", "caption", MsgIcon::Stop, MsgButtons::Ok);
  }
  // Leaving the inner scope brings back the outer services, so scopes nest like a stack.
  EXPECT_EQ(&Ui(), &outer);
  ASSERT_EQ(inner.boxes.size(), 1u);
  EXPECT_EQ(inner.boxes[0].text, "text");
  EXPECT_EQ(inner.boxes[0].caption, "caption");
  EXPECT_TRUE(outer.boxes.empty());
}

}  // namespace
}  // namespace platform
