// A machine window's design box on a large design in a normal folder: it
// opens at once while the design is read on the program's design readers, the
// other machines are served meanwhile, and it fills in when the read ends;
// the box, its window or the whole program may go while it reads.
#include "design/NewQimraTape.h"
#include "lan-core/ThumbnailIndex.h"
#include "lan/DesignReadPool.h"
#include "lan/MDIChild.h"
#include "lan/MachineDesign.h"
#include "lan/ThumbInfoForm.h"
#include "platform/Clock.h"
#include "platform/ShutdownSignals.h"
#include "tests/design/DesignTestHelpers.h"
#include "tests/lan/MachineFixture.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <unistd.h>

namespace {
using namespace lantest;
using testsupport::PumpUntil;

// Rounds of a 10 x 7.5 mm rectangle: read in well over a second by the
// test build, a few tenths of one by a release build.
constexpr int kRounds = 1'000'000;
constexpr int kMovesPerRound = 4;

// A tape of one colour walking kRounds times round the rectangle.
void WriteLargeTape(const fs::path& path) {
    const auto encoded = [](const std::vector<StitchRecord>& records) {
        StitchList list;
        list.Emplace(designtest::Cc(1)); // not held on the tape
        for (const StitchRecord& record : records)
            list.Emplace(record);
        return TNewQimraTape(list).EncodeTape(1);
    };
    const std::vector<std::uint8_t> round = encoded({StitchRecord::Move(100, 0), StitchRecord::Move(0, 75),
                                                     StitchRecord::Move(-100, 0), StitchRecord::Move(0, -75)});
    const std::vector<std::uint8_t> end = encoded({designtest::End()});
    std::vector<std::uint8_t> bytes;
    bytes.reserve(round.size() * kRounds + end.size());
    for (int n = 0; n < kRounds; ++n)
        bytes.insert(bytes.end(), round.begin(), round.end());
    bytes.insert(bytes.end(), end.begin(), end.end());
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

class DesignBoxTest : public ::testing::Test, public MachineFixture {
protected:
    // EMB1 (127.0.0.2) shows the large design, EMB2 (127.0.0.3) is the other machine.
    void StartWithLargeDesign() {
        const fs::path design = start / "designs" / "large.tap";
        WriteLargeTape(design);
        thumbindex::TEmbThumbnail entry;
        entry.DesignNumber = 3;
        entry.Stitches = 1000;
        entry.DriveType = 3;
        entry.DesignName = "LARGE";
        entry.Address = "127.0.0.2";
        entry.MachineName = "EMB1";
        entry.DesignPath = design.string();
        ASSERT_EQ(thumbindex::WriteIndex(start / "qdesign.thm", start / "qdesign.bak", {entry}), 0);
        WriteHosts("127.0.0.2       EMB1\n127.0.0.3       EMB2\n");
        Start();
        emb1 = Connect(2);
        emb1Window = WaitWindow(0);
        emb2 = Connect(3);
        emb2Window = WaitWindow(1);
        ASSERT_NE(emb1Window, nullptr);
        ASSERT_NE(emb2Window, nullptr);
        // The window's own preview of the design is read first.
        emb1.Send(DesignInfoReply(3, "LARGE", 1024 + 1000));
        ASSERT_TRUE(PumpUntil([&] { return emb1Window->DesignPresent() && !emb1Window->Design().PicturePending(); },
                              testsupport::kMustHappenMs));
        ASSERT_FALSE(emb1Window->Design().Picture().isNull());
    }
    bool ReadsIdle() const {
        const auto counts = form->DesignReads().Counts(lan::TDesignReadPool::TLane::Read);
        return counts.queued == 0 && counts.running == 0;
    }
    // EMB2 reports a design of a number of its own, then logs an event; both
    // reach its window. The program milliseconds that took, or -1.
    std::int64_t Emb2Served() {
        ++reports_;
        const std::int64_t sent = platform::NowMs();
        const std::string event = "event " + std::to_string(reports_);
        emb2.Send(DesignInfoReply(static_cast<std::uint8_t>(10 + reports_ % 200), "OTHER", 1024 + 1000));
        emb2.Send(LogFrame(event));
        const bool served = PumpUntil(
            [&] {
                const auto& lines = emb2Window->Log().Lines();
                return emb2Window->lblPatternName->text().startsWith(QString::number(10 + reports_ % 200)) &&
                       std::any_of(lines.begin(), lines.end(),
                                   [&](const std::string& line) { return line.find(event) != std::string::npos; });
            },
            testsupport::kMustHappenMs);
        return served ? platform::NowMs() - sent : -1;
    }

    Machine emb1, emb2;
    QPointer<lan::TMDIChild> emb1Window, emb2Window;

private:
    int reports_ = 0;
};

// The operator clicks EMB1's Design view: the box is up at once saying the
// design is being read, EMB2's reports and events reach its window all the
// while, each in a small part of the read's time, and the box fills in when
// the read ends. Opened again, it does the same.
TEST_F(DesignBoxTest, TheBoxOpensAtOnceAndFillsInWhileTheOtherMachinesAreServed) {
    ASSERT_NO_FATAL_FAILURE(StartWithLargeDesign());
    for (const char* open : {"first", "again"}) {
        SCOPED_TRACE(open);
        bool shown = false;
        std::int64_t clicked = 0;
        std::int64_t filled = 0;
        std::vector<std::int64_t> served;
        onDialog = [&](QDialog& dialog) {
            QPointer<lan::TfrmThumbInfo> box = qobject_cast<lan::TfrmThumbInfo*>(&dialog);
            if (!box)
                return 0;
            shown = true;
            EXPECT_TRUE(box->Reading()) << "the box waited for the whole read";
            EXPECT_EQ(box->lblNameValue->text(), "large.tap");
            EXPECT_TRUE(box->lblReading->isVisibleTo(box));
            EXPECT_EQ(box->lblReading->text(), "Reading the design...");
            EXPECT_EQ(box->lblStitchesValue->text(), "");
            while (box && box->Reading()) {
                served.push_back(Emb2Served());
                if (served.back() < 0)
                    break;
            }
            EXPECT_TRUE(PumpUntil([&] { return !box || !box->Reading(); }, testsupport::kMustHappenMs));
            filled = platform::NowMs();
            if (!box)
                return 0;
            EXPECT_FALSE(box->lblReading->isVisibleTo(box));
            EXPECT_EQ(box->lblStitchesValue->text(), QString::number(kRounds * kMovesPerRound));
            EXPECT_EQ(box->lblHeightValue->text(), "7.5");
            EXPECT_EQ(box->lblWidthValue->text(), "10");
            EXPECT_FALSE(box->Picture().isNull());
            testsupport::Keep(*box, "design-box-large");
            QTest::mouseClick(box->btnOk, Qt::LeftButton);
            return box->result();
        };
        clicked = platform::NowMs();
        QTest::mouseClick(emb1Window->sbDesign, Qt::LeftButton);
        EXPECT_TRUE(shown);
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(emb1Window->isEnabled());
        EXPECT_EQ(lan::frmThumbInfo, nullptr);
        // EMB2 was served twice or more while the box read, every time in a
        // fraction of the read's time (the main thread never waited for it).
        const std::int64_t reading = filled - clicked;
        EXPECT_GE(served.size(), 2u);
        for (const std::int64_t took : served) {
            EXPECT_GE(took, 0);
            EXPECT_LT(took * 4, reading) << "EMB2 served after " << took << " of the read's " << reading << " ms";
        }
        ASSERT_TRUE(PumpUntil([&] { return ReadsIdle(); }, testsupport::kMustHappenMs));
    }
}

// The box's read is under way when the box, its window or the program goes:
// OK, the machine leaving, File > Exit or a shutdown signal. Nothing crashes
// or hangs, the read stops, and what it would hand back is dropped; the
// program goes on serving EMB2 where it goes on.
enum class TGoes { BoxClosed, MachineLeaves, FileExit, Signal };

const char* Name(TGoes goes) {
    switch (goes) {
    case TGoes::BoxClosed:
        return "BoxClosed";
    case TGoes::MachineLeaves:
        return "MachineLeaves";
    case TGoes::FileExit:
        return "FileExit";
    case TGoes::Signal:
        break;
    }
    return "Signal";
}

void PrintTo(TGoes goes, std::ostream* out) {
    *out << Name(goes);
}

class DesignBoxGoesTest : public DesignBoxTest, public ::testing::WithParamInterface<TGoes> {};

TEST_P(DesignBoxGoesTest, WhileTheBoxReads) {
    ASSERT_NO_FATAL_FAILURE(StartWithLargeDesign());
    const TGoes goes = GetParam();
    // As the program's entry does, less the end of every event loop, which
    // would end those of the tests after this one too.
    const platform::ShutdownSignals shutdown([&] { form->EndAtShutdown(); });
    bool shown = false;
    bool boxGone = false;
    onDialog = [&](QDialog& dialog) {
        QPointer<lan::TfrmThumbInfo> box = qobject_cast<lan::TfrmThumbInfo*>(&dialog);
        if (!box)
            return 0;
        shown = true;
        EXPECT_TRUE(box->Reading()) << "the box waited for the whole read";
        EXPECT_GE(Emb2Served(), 0);
        EXPECT_TRUE(box && box->Reading()) << "the read ended too soon for this test";
        if (!box)
            return 0;
        switch (goes) {
        case TGoes::BoxClosed:
            QTest::mouseClick(box->btnOk, Qt::LeftButton);
            return box->result();
        case TGoes::MachineLeaves:
            emb1.link->Reset();
            break;
        case TGoes::FileExit:
            form->Action("FileExit1")->trigger();
            break;
        case TGoes::Signal:
            ::kill(::getpid(), SIGTERM);
            break;
        }
        // The box goes with its window.
        boxGone = PumpUntil([&] { return box.isNull(); }, testsupport::kMustHappenMs);
        return 0;
    };
    QTest::mouseClick(emb1Window->sbDesign, Qt::LeftButton);
    EXPECT_TRUE(shown);
    EXPECT_EQ(lan::frmThumbInfo, nullptr);
    EXPECT_TRUE(boxes.empty());
    if (goes != TGoes::BoxClosed) {
        EXPECT_TRUE(boxGone);
    }
    if (goes == TGoes::FileExit || goes == TGoes::Signal) {
        EXPECT_EQ(shutdown.Received(), goes == TGoes::Signal);
        EXPECT_TRUE(form->MachineWindows().empty());
        // The read told to stop ends with the program's readers, within their wait.
        form.reset();
        EXPECT_EQ(lan::TDesignReadPool::WorkersLeft(), 0u);
        return;
    }
    EXPECT_EQ(emb1Window.isNull(), goes == TGoes::MachineLeaves);
    if (emb1Window) {
        EXPECT_TRUE(emb1Window->isEnabled());
    }
    // The read stops at its next piece of the file, and EMB2 is served as before.
    EXPECT_TRUE(PumpUntil([&] { return ReadsIdle(); }, testsupport::kMustHappenMs));
    EXPECT_GE(Emb2Served(), 0);
}

INSTANTIATE_TEST_SUITE_P(Goes, DesignBoxGoesTest,
                         ::testing::Values(TGoes::BoxClosed, TGoes::MachineLeaves, TGoes::FileExit, TGoes::Signal),
                         [](const ::testing::TestParamInfo<TGoes>& info) { return Name(info.param); });

} // namespace
