/*
 * Checks that showing an information-file write result raises one error box per message, in
 * message order, each captioned ERROR; a hook answers Ok and records each box instead of showing
 * it.
 */
#include "widgets/InfoFileMessages.h"
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

TEST(InfoFileRules, MessagesShowInErrorBoxes) {
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
    // Cleared first so the size check counts only this call's three boxes.
    platform::ClearRecordedMessageBoxes();
    InfoWriteResult r;
    r.Messages = {InfoFileMessage::DeviceNotReady, InfoFileMessage::DriveFull,
                  InfoFileMessage::WriteProtected};
    ShowInfoFileMessages(r);
    const auto& boxes = platform::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "The device is not ready.");
    EXPECT_EQ(boxes[1].text, "distination drive is full.");
    EXPECT_EQ(boxes[2].text, "Cancel write protection, and try again.");
    for (const auto& box : boxes)
        EXPECT_EQ(box.caption, "ERROR");
    // Hook and record are reset so neither carries past this test.
    platform::SetMessageBoxHook(nullptr);
    platform::ClearRecordedMessageBoxes();
}
