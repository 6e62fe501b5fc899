#pragma once
// Helpers shared by the test programs of the Qt folders: the file helpers, and
// the settings store and program clock of this test process.
#include "tests/support/core/TestFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

class QColor;
class QDialog;
class QImage;
class QListWidget;
class QWidget;

namespace testsupport {

// Wipes the settings store of this test process.
void ClearSettings();

// Waiting for something that must happen (a reply, bytes on the line, a
// window closing) costs nothing when it comes: the wait ends then. So its
// time-out is one only a real fault reaches, at least this many real
// milliseconds however short the program's own limit, since a machine busy
// with other builds may hold a test process up for seconds.
constexpr int kMustHappenMs = 30000;

// The real milliseconds to give something the program does within
// programMs, for waits on the real clock (QTest::qWaitFor, a process start):
// ten times that, and never less than kMustHappenMs.
constexpr int Generous(int programMs) {
    return std::max(programMs * 10, kMustHappenMs);
}

// The end of a wait for something that must happen, on the real clock: the
// tests run the program's clock ten times fast, which would cut a deadline
// kept on it tenfold. It lies three times the program's limit, programMs,
// away in real milliseconds (thirty times it at the fast clock), and never
// less than kMustHappenMs.
class Deadline {
public:
    explicit Deadline(int programMs) : end_(std::chrono::steady_clock::now() + RealLimit(programMs)) {}
    bool Passed() const { return std::chrono::steady_clock::now() >= end_; }
    // The real time a Deadline(programMs) gives, for the messages of waits.
    static std::chrono::milliseconds RealLimit(int programMs) {
        return std::chrono::milliseconds(std::max(std::int64_t{programMs} * 3, std::int64_t{kMustHappenMs}));
    }

private:
    std::chrono::steady_clock::time_point end_;
};

// Processes the main thread's events until pred holds; false once a
// Deadline(timeoutMs) has passed.
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs);

// Processes the main thread's events for the program time given: only for a
// pause that lets events run, never to wait for something to happen.
void PumpFor(int programMs);

// Runs body with no file of this process allowed to grow past maxBytes (as on
// a full drive); a write past it fails instead of ending the process.
void WithFileSizeLimit(std::size_t maxBytes, const std::function<void()>& body);

// The colour drawn at the left part of row's colour box, whose left edge is
// swatchLeft from the row's (left of any text on it).
QColor SwatchColour(QListWidget* list, int row, int swatchLeft);

// With QIMRA_SHOTS naming a folder, keeps a picture of the window there as
// name.png, for a person to look at; nothing otherwise.
void Keep(QWidget& window, const char* name);
// The same for a picture already taken.
void Keep(const QImage& picture, const char* name);

// A small tape design of one colour and a few dozen moves, written to path.
std::filesystem::path WriteSampleTape(const std::filesystem::path& path);

// Runs the program clock at the given scale while it exists.
class TimeScaleScope {
public:
    explicit TimeScaleScope(double scale);
    ~TimeScaleScope();
    TimeScaleScope(const TimeScaleScope&) = delete;
    TimeScaleScope& operator=(const TimeScaleScope&) = delete;

private:
    double saved_;
};

// The box that shows that file work is waited for ("FileWaitBox"), once it
// is up; none otherwise.
QDialog* FileWaitBox();

// Runs the program clock at real speed while it exists, for tests whose
// bounds lie closer together than a loaded machine keeps at the fast clock.
class RealTimeScope : public TimeScaleScope {
public:
    RealTimeScope() : TimeScaleScope(1.0) {}
};

} // namespace testsupport
