#pragma once
// A main window created and shown offscreen on fresh settings, with message
// boxes answered OK and recorded; the communication choice is not asked.
#include "design/NewQimraTape.h"
#include "link/LinkSettings.h"
#include "link/MainForm.h"
#include "platform/Dialogs.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <memory>

struct MainFormFixture {
    // infoRead: the RDSET Qm1Rd switch to start with (0: information files are read).
    explicit MainFormFixture(int infoRead = 1) {
        testsupport::ClearSettings();
        LinkSettings::Write(LinkSettings::FromNowOn, true);
        LinkSettings::Write(LinkSettings::Qm1Rd, infoRead);
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
        form = std::make_unique<TMainForm>();
        form->FormCreate();
        form->show();
    }
    ~MainFormFixture() {
        platform::SetModalHook(nullptr);
        form.reset();
        platform::SetMessageBoxHook(nullptr);
    }
    MainFormFixture(const MainFormFixture&) = delete;
    MainFormFixture& operator=(const MainFormFixture&) = delete;

    // Opening a design through the dialog returns to the start folder, which a test may set to its own.
    testsupport::CurrentFolderScope currentFolder;
    std::unique_ptr<TMainForm> form;
    testsupport::TempFolder folder;
};

// Writes a design of one stitch as folder/a.tap and opens it in the main window.
inline bool OpenOneStitchDesign(TMainForm& form, const std::filesystem::path& folder) {
    StitchList list;
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 1));
    list.Emplace(StitchRecord::Move(50, 20));
    list.Emplace(StitchRecord::Function(StitchFunction::End));
    return TNewQimraTape(list).WriteTape(1, folder / "a.tap") && form.OpenDesignByName((folder / "a.tap").string());
}
