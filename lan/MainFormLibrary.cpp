// The design library as the main window opens it: modal, with this program's
// reader settings and its stored folder.
#include "lan/LanSettings.h"
#include "lan/MachineDesign.h"
#include "lan/MainForm.h"
#include "library/PatternForm.h"
#include "platform/Dialogs.h"

namespace lan {

namespace {
class TLanLibraryHost : public library::TLibraryHost {
public:
    DesignReadSettings ReadSettings(const std::filesystem::path& design) const override {
        return LanDesignReadSettings(design);
    }
    std::string StoredFolder() const override { return LanSettings::Read(LanSettings::DesignFolder); }
    void StoreFolder(const std::string& folder) override { LanSettings::Write(LanSettings::DesignFolder, folder); }
};
} // namespace

void TMainForm::PatternP2Click() {
    TLanLibraryHost host;
    library::TfrmPattern library(host, this);
    library.Prepare();
    platform::ExecModal(library);
}

} // namespace lan
