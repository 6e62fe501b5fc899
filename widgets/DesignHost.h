#pragma once
// What a design window needs of the window that holds it (the link program's
// main window): its edit state, its status bar and indicators, and its list
// of open designs. The main window registers itself; tests may register a fake.
#include <cstdint>
#include <string>

class TViewForm;

struct IndicatorState {
    bool adjust = false;
    bool repeat = false;
    bool needle = false;
    bool frameOut = false;
    bool offset = false;
    bool dirty = false;
};

class TDesignHost {
public:
    virtual ~TDesignHost() = default;
    // True while the simple-edit panel is in use.
    virtual bool SimpleEditActive() const = 0;
    // Closes the simple-edit panel (which may ask to save).
    virtual void EndSimpleEdit() = 0;
    // Saves a changed design when its window closes; 0 when it was saved and
    // the window may close (a cancelled save keeps it open with its changes).
    virtual int SaveChangedDesign(TViewForm& view) = 0;
    // The design leaves the list of open designs (with its temporary information file).
    virtual void RemoveOpenDesign(const std::string& path) = 0;
    // A design window closes; lastOne is true when no other remains.
    virtual void DesignWindowClosing(bool lastOne) = 0;
    virtual bool IsNotSingleView() const = 0;
    virtual int DesignWindowCount() const = 0;
    // The view buttons follow the activated design's display toggles.
    virtual void SyncViewButtons(bool jumpLines, bool eachBlock, bool needlePoints, bool dotSize) = 0;
    virtual bool EditPanelVisible() const = 0;
    virtual void DisableEachBlockButton() = 0;
    // The each-block button goes up (the window left each-block drawing).
    virtual void RaiseEachBlockButton() = 0;
    // The cloth colour as the settings hold it now.
    virtual std::uint32_t ClothColorSetting() const = 0;
    virtual void ShowIndicators(const IndicatorState& state) = 0;
    // A design window goes: the panels are hidden, then show again what the
    // design window that stays active carries (never the leaving one's).
    virtual void HideIndicators(const TViewForm* leaving) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    // The most colour stops an edit may give the design (0: no limit), and
    // the report when an edit would add one more.
    virtual int ColorStopLimit() const { return 0; }
    virtual void ReportColorStopLimit() {}
    // The stitch-function editor as the network program shows it: a jump's
    // move opens as "Jump" (OK keeps the jump), and Insert starts from a
    // null stitch rather than from the current record.
    virtual bool JumpAwareStitchEditor() const { return false; }
    // Simple edit: the edit panel shows the current record (an empty function
    // text leaves the function label as it is).
    virtual void ShowStitchLabels(const std::string& number, const std::string& function,
                                  const std::string& x, const std::string& y) {
        (void)number, (void)function, (void)x, (void)y;
    }
};

TDesignHost* DesignHost();
void SetDesignHost(TDesignHost* host);
