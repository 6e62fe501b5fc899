// File work off the main thread: the answer comes as an event, a folder that
// stops answering is told not ready, a job no longer wanted is dropped, and
// the operator's wait shows a box he can cancel.
#include "platform/FileJob.h"
#include "platform/ShutdownSignals.h"
#include "platform/Storage.h"
#include "tests/support/MainThreadWaits.h"
#include "tests/support/TestSupport.h"
#include "tests/support/core/StuckFolder.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

#define SKIP_WITHOUT_FUSE()                                                                  \
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())       \
    GTEST_SKIP() << why

// Reads every file of folder, each a call the share answers in its time.
std::vector<std::string> ReadAll(platform::TFileCall& call, const fs::path& folder) {
    std::vector<std::string> names;
    if (!call.Touch(folder))
        return names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (!call.Touch(entry.path()))
            break;
        std::ifstream in(entry.path(), std::ios::binary);
        names.push_back(entry.path().filename().string() + ":" +
                        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        call.Untouch();
    }
    call.Untouch();
    return names;
}

// A gate a work waits at until the test opens it. Works get it by value: a
// work still running when its test has returned reads none of its locals.
using TGate = std::shared_ptr<std::atomic<bool>>;
TGate MakeGate() {
    return std::make_shared<std::atomic<bool>>(false);
}
void WaitAt(const TGate& gate) {
    while (!*gate)
        std::this_thread::sleep_for(1ms);
}

// Does what to the wait box once it is up, from the event loop that shows it.
class OnWaitBox : public QObject {
public:
    explicit OnWaitBox(std::function<void(QDialog&)> what) : what_(std::move(what)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (QDialog* box = testsupport::FileWaitBox()) {
                timer_.stop();
                what_(*box);
            }
        });
        timer_.start(10);
    }

private:
    std::function<void(QDialog&)> what_;
    QTimer timer_;
};

} // namespace

TEST(FileJob, ASlowShareIsAnsweredAsAnEventAndOneThatStopsIsToldNotReady) {
    SKIP_WITHOUT_FUSE();
    testsupport::TStuckFolder share;
    share.AddFile("a.tap", {'a'});
    share.AnswerSlowly(300ms);
    QWidget context;
    testsupport::MainThreadWaits waits;
    // The measure sees a main thread that waits for the share itself.
    {
        std::ifstream in(share / "a.tap");
        testsupport::PumpFor(20);
        EXPECT_GT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs);
        waits.Reset();
    }

    std::optional<std::vector<std::string>> listed;
    bool came = false;
    auto job = platform::StartFileJob<std::vector<std::string>>(
        &context, [folder = share.Path()](platform::TFileCall& call, std::vector<std::string>& names) {
            names = ReadAll(call, folder);
        },
        [&](std::optional<std::vector<std::string>> answer, const fs::path&) {
            listed = std::move(answer);
            came = true;
        });
    ASSERT_TRUE(testsupport::PumpUntil([&] { return came; }, testsupport::kMustHappenMs));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 1u);
    EXPECT_LT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs) << waits.Describe();

    // Stopped: told not ready after the patience, with the call that waits.
    share.Hold();
    came = false;
    fs::path held;
    job = platform::StartFileJob<std::vector<std::string>>(
        &context, [folder = share.Path()](platform::TFileCall& call, std::vector<std::string>& names) {
            names = ReadAll(call, folder);
        },
        [&](std::optional<std::vector<std::string>> answer, const fs::path& path) {
            listed = std::move(answer);
            held = path;
            came = true;
        },
        300ms);
    const bool told = testsupport::PumpUntil([&] { return came; }, testsupport::kMustHappenMs);
    share.Release();
    ASSERT_TRUE(told);
    EXPECT_FALSE(listed);
    EXPECT_TRUE(platform::IsUnder(held, share.Path())) << held;
    EXPECT_LT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs) << waits.Describe();
}

TEST(FileJob, ACancelledJobIsNeverAnsweredAndMakesNoFurtherCall) {
    testsupport::TempFolder dir;
    std::atomic<bool> go{false};
    std::atomic<int> refused{0};
    bool came = false;
    auto job = platform::StartFileJob<int>(
        nullptr, [&go, &refused, path = dir.Path()](platform::TFileCall& call, int& answer) {
            while (!go)
                std::this_thread::sleep_for(1ms);
            if (!call.Touch(path))
                ++refused;
            answer = 1;
        },
        [&](std::optional<int>, const fs::path&) { came = true; });
    job->Cancel();
    go = true;
    ASSERT_TRUE(testsupport::PumpUntil([&] { return refused == 1; }, testsupport::kMustHappenMs));
    testsupport::PumpFor(100);
    EXPECT_FALSE(came);

    // A job whose context went is not answered either.
    auto context = std::make_unique<QObject>();
    bool late = false;
    std::atomic<bool> release{false};
    std::atomic<bool> worked{false};
    job = platform::StartFileJob<int>(
        context.get(), [&release, &worked](platform::TFileCall&, int& answer) {
            while (!release)
                std::this_thread::sleep_for(1ms);
            answer = 2;
            worked = true;
        },
        [&](std::optional<int>, const fs::path&) { late = true; });
    context.reset();
    release = true;
    ASSERT_TRUE(testsupport::PumpUntil([&] { return worked.load(); }, testsupport::kMustHappenMs));
    testsupport::PumpFor(100);
    EXPECT_FALSE(late);
}

TEST(FileJob, TheOperatorWaitsWithABoxHeMayCancel) {
    QWidget owner;
    owner.setWindowTitle("owner");
    owner.show();

    // Work that ends at once shows no box.
    auto quick = platform::WaitForFileWork<int>(&owner, "Saving...", [](platform::TFileCall&, int& answer) {
        answer = 7;
    });
    EXPECT_EQ(quick.end, platform::FileWaitEnd::Answered);
    EXPECT_EQ(quick.answer.value_or(0), 7);

    // Long work: the box comes, and its Cancel (a click) ends the wait; the
    // work's next file call is refused, and the owner has the keyboard again.
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, testsupport::kMustHappenMs));
    testsupport::TempFolder dir;
    const TGate release = MakeGate();
    const auto touched = std::make_shared<std::atomic<int>>(-1);
    OnWaitBox click([](QDialog& box) {
        QTest::mouseClick(box.findChild<QPushButton*>("FileWaitCancel"), Qt::LeftButton);
    });
    auto cancelled = platform::WaitForFileWork<int>(
        &owner, "Saving...", [release, touched, path = dir.Path()](platform::TFileCall& call, int&) {
            WaitAt(release);
            *touched = call.Touch(path) ? 1 : 0;
        });
    *release = true;
    EXPECT_EQ(cancelled.end, platform::FileWaitEnd::Cancelled);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return *touched >= 0; }, testsupport::kMustHappenMs));
    EXPECT_EQ(*touched, 0);
    EXPECT_EQ(testsupport::FileWaitBox(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&owner, testsupport::kMustHappenMs));

    // The owner goes while its box is up; its window is closed while only
    // the wait cursor shows, and while the box is up.
    auto* going = new QWidget;
    going->show();
    OnWaitBox close([&](QDialog&) { delete going; });
    const TGate release2 = MakeGate();
    auto gone = platform::WaitForFileWork<int>(going, "Reading...",
                                               [release2](platform::TFileCall&, int&) { WaitAt(release2); });
    *release2 = true;
    EXPECT_EQ(gone.end, platform::FileWaitEnd::OwnerGone);
    for (const bool boxUp : {false, true}) {
        QWidget closing;
        closing.show();
        std::optional<OnWaitBox> onBox;
        if (boxUp)
            onBox.emplace([&closing](QDialog&) { closing.close(); });
        else
            QTimer::singleShot(0, &closing, [&closing] { closing.close(); });
        const TGate held = MakeGate();
        auto closed = platform::WaitForFileWork<int>(&closing, "Reading...",
                                                     [held](platform::TFileCall&, int&) { WaitAt(held); });
        *held = true;
        EXPECT_EQ(closed.end, platform::FileWaitEnd::Cancelled) << boxUp;
        EXPECT_EQ(testsupport::FileWaitBox(), nullptr);
    }

    // A shutdown signal ends the wait.
    bool signalled = false;
    platform::ShutdownSignals watcher([&] { signalled = true; });
    const TGate release3 = MakeGate();
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    auto ended = platform::WaitForFileWork<int>(&owner, "Reading...",
                                                [release3](platform::TFileCall&, int&) { WaitAt(release3); });
    *release3 = true;
    EXPECT_TRUE(signalled);
    EXPECT_EQ(ended.end, platform::FileWaitEnd::Cancelled);
}

namespace {
// A work whose change is made by a call it may try more than once (a
// record's rename that finds another record in its way is tried again):
// each try starts once the test lets it, is asked of the work's call first,
// answers once the test lets it, as its script says, and is told to the
// call; then the work makes one more file call. Works get it by value.
struct TTries {
    explicit TTries(std::vector<bool> visible) : visible(std::move(visible)) {
        for (std::size_t i = 0; i <= this->visible.size(); ++i) {
            start.push_back(MakeGate());
            answer.push_back(MakeGate());
        }
    }
    void OpenAll() {
        for (std::size_t i = 0; i < start.size(); ++i)
            *start[i] = *answer[i] = true;
    }
    const std::vector<bool> visible; // how each try answers
    std::vector<TGate> start, answer;
    std::atomic<int> inFlight{-1};
    std::atomic<int> answered{0};
    std::atomic<bool> refused{false}, touched{false}, ended{false};
};
} // namespace

// The operator gives up a work at each point of the call that makes its
// change: before a try (nothing made, its next try refused), while one is in
// flight (not known yet: the outcome comes later on the main thread, as the
// try answers, and a try that failed lets no other follow), or once one made
// it (made: the work finishes its change).
TEST(FileJob, AWorkGivenUpWhileTheCallThatMakesItsChangeIsInFlightIsToldHowItWentOnceItAnswers) {
    using platform::TGivenUp;
    const struct Case {
        const char* what;
        std::vector<bool> visible;
        int at;        // the try given up before, or in flight
        bool inFlight;
        bool toldLate; // the outcome asked for once the try has answered
        TGivenUp givenUp;
        std::optional<bool> told;
        bool refused, touched;
    } cases[] = {
        {"before its try", {true}, 0, false, false, TGivenUp::NotMade, {}, true, false},
        {"in flight, then made", {true}, 0, true, false, TGivenUp::NotKnownYet, true, false, true},
        {"in flight, then refused", {false, true}, 0, true, false, TGivenUp::NotKnownYet, false, true, false},
        {"in flight, asked once made", {true}, 0, true, true, TGivenUp::NotKnownYet, true, false, true},
        {"between a try that found another in its way and the next", {false, true}, 1, false, false,
         TGivenUp::NotMade, {}, true, false},
        {"once made", {true}, 1, false, false, TGivenUp::Made, {}, false, true},
    };
    testsupport::TempFolder dir;
    QObject context;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto tries = std::make_shared<TTries>(c.visible);
        auto job = platform::StartFileJob<int>(
            &context,
            [tries, path = dir.Path()](platform::TFileCall& call, int&) {
                for (std::size_t i = 0; i < tries->visible.size(); ++i) {
                    WaitAt(tries->start[i]);
                    if (!call.Commit()) {
                        tries->refused = true;
                        break;
                    }
                    tries->inFlight = static_cast<int>(i);
                    WaitAt(tries->answer[i]);
                    call.Committed(tries->visible[i]);
                    ++tries->answered;
                    if (tries->visible[i])
                        break;
                }
                tries->touched = call.Touch(path);
                tries->ended = true;
            },
            [](std::optional<int>, const fs::path&) {});
        for (int i = 0; i < c.at; ++i) {
            *tries->start[i] = *tries->answer[i] = true;
            ASSERT_TRUE(testsupport::PumpUntil([&] { return tries->answered > i || tries->ended; },
                                               testsupport::kMustHappenMs));
        }
        if (c.inFlight) {
            *tries->start[c.at] = true;
            ASSERT_TRUE(testsupport::PumpUntil([&] { return tries->inFlight == c.at; }, testsupport::kMustHappenMs));
        }
        EXPECT_EQ(job->Cancel(), c.givenUp);
        std::optional<bool> told;
        int tellings = 0;
        const auto askTold = [&] {
            job->WhenKnown(&context, [&](bool made) {
                told = made;
                ++tellings;
            });
        };
        if (c.givenUp == TGivenUp::NotKnownYet && !c.toldLate)
            askTold();
        tries->OpenAll();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return tries->ended.load(); }, testsupport::kMustHappenMs));
        if (c.toldLate)
            askTold();
        if (c.told) {
            EXPECT_TRUE(testsupport::PumpUntil([&] { return told.has_value(); }, testsupport::kMustHappenMs));
        }
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(tellings, c.told ? 1 : 0);
        EXPECT_EQ(tries->refused, c.refused);
        EXPECT_EQ(tries->touched, c.touched);
    }
}
