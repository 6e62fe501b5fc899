#pragma once
// The remote fixture with message boxes answered as the test says (OK until
// told otherwise), and the opening of one console dialog in setting mode.
#include "tests/remote/RemoteFixture.h"

class AnsweringFixture : public RemoteFixture {
protected:
    std::function<int(const platform::MessageBoxRequest&)> answer = [](const auto&) {
        return platform::IdOk;
    };

    void SetUp() override {
        RemoteFixture::SetUp();
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            boxes.push_back({box.text, box.caption, false, platform::NowMs()});
            return answer(box);
        });
    }
    void AnswerAlways(int id) {
        answer = [id](const platform::MessageBoxRequest&) { return id; };
    }

    // Enters remote and setting mode, clicks the console's tool button and
    // runs `run` while its dialog is shown (`other` takes any further modal
    // window); `afterwards` runs on the console once the dialog has closed.
    template <typename Dialog>
    void OpenInSettingMode(const char* tool, const std::function<void(Dialog&)>& run,
                           const std::function<void(TfrmRemoteMain&)>& afterwards = {},
                           const std::function<bool(QDialog&)>& other = {}) {
        int opened = 0;
        PressRemoteMode(
            [&](TfrmRemoteMain& console) {
                ASSERT_TRUE(WaitUntilReady(console));
                ClickConsoleTool(console, "tbOperate");
                machine->ClearReceived();
                boxes.clear();
                ClickConsoleTool(console, tool);
                if (afterwards)
                    afterwards(console);
                machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Ready);
                QTest::mouseClick(console.findChild<QPushButton*>("spdRemoteClose"), Qt::LeftButton);
            },
            [&](QDialog& dialog) {
                if (other && other(dialog))
                    return;
                auto* typed = dynamic_cast<Dialog*>(&dialog);
                ASSERT_NE(typed, nullptr);
                ++opened;
                run(*typed);
            });
        EXPECT_EQ(opened, 1);
    }
};
