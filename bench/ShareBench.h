#pragma once
// What the benches of qimralink's saving to a share (a FUSE folder of the
// test support) start with: the delay of each of the share's answers (the
// first argument in ms, 0.1 s by default), the home folder as the start
// folder, and a large design written there as lily.tap.
#include "bench/BenchDesign.h"
#include "bench/OffscreenHome.h"
#include "link/LinkSettings.h"
#include "platform/StartFolder.h"
#include "tests/support/core/StuckFolder.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace benchdesign {

struct TShareBenchStart {
    std::chrono::milliseconds delay{100};
    std::filesystem::path design; // lily.tap in the start folder
};

namespace detail {
inline std::optional<TShareBenchStart> StartShareBench(const OffscreenHome& home, int argc, char* argv[]) {
    TShareBenchStart start;
    if (argc > 1)
        start.delay = std::chrono::milliseconds(std::atoi(argv[1]));
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty()) {
        std::fprintf(stderr, "no FUSE folder here: %s\n", why.c_str());
        return std::nullopt;
    }
    const std::filesystem::path folder = home.Path();
    std::filesystem::current_path(folder);
    platform::SetStartFolder(folder);
    LinkSettings::Write(LinkSettings::FromNowOn, true);
    start.design = folder / "lily.tap";
    if (!WriteLargeDesign(start.design, 2000)) {
        std::fprintf(stderr, "could not write the design\n");
        return std::nullopt;
    }
    return start;
}
} // namespace detail

// Runs bench(start) in an offscreen application of its own and gives its
// result; 1 when no share can be made here or the design cannot be written
// (said why on the error output).
inline int RunShareBench(int argc, char* argv[], const std::function<int(const TShareBenchStart&)>& bench) {
    OffscreenHome home;
    QApplication app(argc, argv);
    const std::optional<TShareBenchStart> start = detail::StartShareBench(home, argc, argv);
    return start ? bench(*start) : 1;
}

} // namespace benchdesign
