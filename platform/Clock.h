#pragma once
// The one clock behind every time-out, pause and timer interval. Tests run it
// with a time scale (0.1 makes a 2 s wait last 0.2 s of real time); the order
// of events and the ratios between waits stay the same. The environment value
// QIMRA_TIME_SCALE sets the scale at start.
#include <cstdint>

namespace platform {

// Real seconds per program second; 1 in the programs.
double TimeScale();
void SetTimeScale(double scale);

// Milliseconds of program time since the clock was first used. Safe from any thread.
std::int64_t NowMs();

// Real milliseconds for a timer interval given in program milliseconds (at least 1).
int ScaledInterval(int programMs);

// Waits that keep processing the main thread's events (only from the main thread).
void WaitProcessingEvents(int programMs);
// Processes the main thread's events waiting now, without waiting for more:
// a wait whose time is up takes what came before its end (the program may
// have been held while it came) before it judges.
void ProcessWaitingEvents();
// Waits that do not process events; also for worker threads.
void SleepMs(int programMs);

} // namespace platform
