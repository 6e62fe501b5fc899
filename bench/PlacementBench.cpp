// A design saved over the one of its name with its information file, as
// both programs save one (design/'s TDesignPlace): the time of a save in a
// folder of this computer's disk, and on a share answering each file call
// after 0.1 s (a FUSE folder of the test support; another delay in ms as
// the first argument; "local", "share", "commands" or "leftovers" as the
// second runs that part alone), where the time over the delay is about the calls the save made.
// Two saves each time: over the same name, and over its name in another
// case (the old design and information file go).
//
// Measured here (Release, a shared 8-core machine at a load of 6 to 8; the
// same bench built on both):
//   before (kept aside, journal records synced one by one): 2.14 ms a save
//   on the disk, 14 syncs and about 145 system calls a save; on the share
//   15.2 s (the same name) and 14.0 s (another case);
//   then (hidden new files, one record, steps anyone may make): 0.94 ms a
//   save, 5 syncs and about 77 system calls (the bench's own set-up of the
//   folder included in both counts); on the share 6.7 s and 6.4 s.
// The record naming the bytes of what it writes and replaces, made in one
// rename, what goes without a new file taking its name moved aside first
// (both builds run one after the other, Release, a shared 8-core machine):
//   before: 1.29 ms and 1.27 ms a save on the disk; on the share 6.72 s
//   (the same name) and 6.42 s (another case);
//   now: 0.96 ms and 0.92 ms; on the share 6.02 s (the same name: a new
//   file takes its name over by a rename, nothing is read again) and
//   6.62 s (another case: the old design and information file are moved
//   aside and read before they are removed, two calls more).
// On the share the first version of this record took 12.0 s and 10.4 s:
// it read back what it had just written and looked again at what it had
// just made.
// Each placement holding its name by a record, everything that goes moved
// by one plain rename into the placement's own hidden folder, closed before
// the record goes (Release, an 8-core machine with nothing else running,
// the two builds alternated ten times, median of ten, each 200 saves):
//   before: 1.26 ms (the same name) and 1.17 ms (another case) a save on
//   the disk;
//   now: 1.17 ms and 1.07 ms.
// The library's commands on a share as NFS is answering each call after
// 0.1 s ("commands"; the same harness on both builds):
//   before: a save over the design 67 calls, a delete 40, a rename 81, the
//   delete of a 115 MB design 40 calls, 4.10 s;
//   now: 65, 40, 76 calls; the 115 MB delete 40 calls, 4.03 s.
// The same delete while a reader holds the design open, the share keeping
// it as an NFS client does (a hidden ".nfs" name in the folder it was
// removed from until it is closed):
//   before: told "will be made" (the placement's hidden folder could not be
//   removed), its record left for the next listing;
//   now: made, with at most three calls more than with no reader (the
//   hidden folder listed again and left to the share under a name of its
//   own, which the share looks up), as the placement suite's test of it
//   counts.
// What saves cut short left, in a folder on that share ("leftovers"): each
// cut save's hidden folder (holding its record's folder and its new design)
// is one entry, told by its name; a listing looks at a few new ones a
// minute (the share's time read once), none it knows:
//   10 cut saves: the first listing of a program 16 calls, 1.85 s; the next
//   2 calls, 0.21 s; 50 cut saves: 16 calls, 1.63 s; 2 calls, 0.21 s.
// (The build before left up to four entries a cut save, each looked at by
// every listing: one listing of a folder holding what 50 left took 16.6 s
// against 0.8 s.)
#include "design/DesignPlace.h"
#include "lan-core/LibraryFiles.h"
#include "tests/support/core/StuckFolder.h"
#include "tests/support/core/TestFiles.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

const Bytes kDesign(40'000, 0x5A);
const Bytes kInfo(3072, 0x1B);

TDesignWriters Writers() {
    const auto writer = [](const Bytes& bytes) {
        return [bytes](const fs::path& target) {
            testsupport::WriteFileBytes(target.string() + ".part", bytes);
            fs::rename(target.string() + ".part", target);
            return std::error_code();
        };
    };
    TDesignWriters writers;
    writers.design = writer(kDesign);
    writers.info = writer(kInfo);
    return writers;
}

// One save of rose.tap into folder, over the old design of its name (in
// another case when asked); its time in seconds, or a negative one when it
// failed.
double Save(const fs::path& folder, bool otherCase) {
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
    testsupport::WriteFileBytes(folder / (otherCase ? "ROSE.TAP" : "rose.tap"), {1, 2, 3});
    testsupport::WriteFileBytes(folder / (otherCase ? "ROSE.QM1" : "rose.qm1"), {4, 5});
    const auto start = std::chrono::steady_clock::now();
    const std::error_code error = TDesignPlace(folder / "rose.tap").Write(Writers());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return error ? -seconds : seconds;
}

// The library's save, delete and rename of a design with its information
// file on a share as NFS is (no no-replace rename, real links), answering
// each call after delayMs: the time and the share's calls of each, and of
// the delete of a large design.
void Commands(int delayMs) {
    testsupport::TStuckFolder share;
    share.NoRenameFlag();
    share.RealLinks();
    const auto timed = [&](const char* what, const std::vector<std::pair<std::string, Bytes>>& files,
                           const std::function<bool()>& command, const std::function<void()>& prepare = {}) {
        for (const std::string& name : share.FileNames())
            fs::remove(share / name);
        for (const auto& [name, bytes] : files)
            share.AddFile(name, bytes);
        if (prepare)
            prepare();
        const int before = share.CallsAnswered();
        share.AnswerSlowly(std::chrono::milliseconds(delayMs));
        const auto start = std::chrono::steady_clock::now();
        const bool done = command();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share.AnswerSlowly(std::chrono::milliseconds(0));
        std::printf("share as NFS, each call after %d ms, %s: %s, %d calls, %.2f s\n", delayMs, what,
                    done ? "made" : "FAILED", share.CallsAnswered() - before, seconds);
    };
    const std::vector<std::pair<std::string, Bytes>> rose{{"rose.tap", kDesign}, {"rose.qm1", kInfo}};
    timed("a save over the design", rose, [&] { return !TDesignPlace(share / "rose.tap").Write(Writers()); });
    timed("a delete", rose, [&] { return library::DeleteDesign(share / "rose.tap", {}, {}).result == library::TFileResult::Done; });
    timed("a rename", rose,
          [&] { return library::RenameDesign(share / "rose.tap", "tulip", {}, {}).result == library::TFileResult::Done; });
    timed("a delete of a 115 MB design", {{"rose.tap", Bytes(115u << 20, 0x5A)}, {"rose.qm1", kInfo}},
          [&] { return library::DeleteDesign(share / "rose.tap", {}, {}).result == library::TFileResult::Done; });
    // The same delete while a reader holds the design open (the library's
    // icon thread, a machine's transfer): the share keeps it under a hidden
    // name (".nfs...") in the folder it was removed from until it is closed.
    share.KeepsOpenFilesHidden();
    int reader = -1;
    timed(
        "a delete of a design a reader holds open", rose,
        [&] { return library::DeleteDesign(share / "rose.tap", {}, {}).result == library::TFileResult::Done; },
        [&] { reader = ::open((share / "rose.tap").c_str(), O_RDONLY | O_CLOEXEC); });
    if (reader >= 0)
        ::close(reader);
    // (What the share kept goes by the next listing once the reader closed it.)
    RecoverPlacements(share.Path());
}

// A folder holding what cutCount saves cut short left (each its hidden
// folder, with its record's folder and its new design), on a share
// answering each call after delayMs: the time and the share's calls of the
// first listing of a program started anew, and of the next one.
void Leftovers(int delayMs) {
    for (const int cutCount : {10, 50}) {
        testsupport::TStuckFolder share;
        share.AddFile("rose.tap", kDesign);
        share.AddFile("rose.qm1", kInfo);
        for (int i = 0; i < cutCount; ++i) {
            char token[13];
            std::snprintf(token, sizeof token, "%012x", i);
            const fs::path own = share / ("." + std::string(token) + ".own");
            fs::create_directories(own / ("." + std::string(token) + ".making"));
            testsupport::WriteFileBytes(own / "s.d", kDesign);
        }
        ForgetPlacementsSeen();
        for (const char* listing : {"first", "next"}) {
            const int before = share.CallsAnswered();
            share.AnswerSlowly(std::chrono::milliseconds(delayMs));
            const auto start = std::chrono::steady_clock::now();
            RecoverPlacements(share.Path());
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            share.AnswerSlowly(std::chrono::milliseconds(0));
            std::printf("share answering each call after %d ms, what %d cut saves left, the %s listing: %d calls, "
                        "%.2f s\n",
                        delayMs, cutCount, listing, share.CallsAnswered() - before, seconds);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const int delayMs = argc > 1 ? std::atoi(argv[1]) : 100;
    const std::string part = argc > 2 ? argv[2] : "";
    if (part != "share") {
        testsupport::TempFolder local;
        for (const bool otherCase : {false, true}) {
            constexpr int kSaves = 200;
            double total = 0;
            for (int i = 0; i < kSaves; ++i)
                total += Save(local.Path(), otherCase);
            std::printf("local disk, %s: %.3f ms a save (%d saves)\n", otherCase ? "another case" : "the same name",
                        1000 * total / kSaves, kSaves);
        }
    }
    if (part == "local")
        return 0;
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty()) {
        std::printf("no share: %s\n", why.c_str());
        return 0;
    }
    if (part == "commands" || part.empty())
        Commands(delayMs);
    if (part == "leftovers" || part.empty())
        Leftovers(delayMs);
    if (part == "commands" || part == "leftovers")
        return 0;
    testsupport::TStuckFolder share;
    for (const bool otherCase : {false, true}) {
        share.AnswerSlowly(std::chrono::milliseconds(0));
        for (int run = 0; run < 3; ++run) {
            const double seconds = [&] {
                // The folder is filled at once; the save alone answers slowly.
                for (const auto& entry : fs::directory_iterator(share.Path()))
                    fs::remove_all(entry.path());
                testsupport::WriteFileBytes(share / (otherCase ? "ROSE.TAP" : "rose.tap"), {1, 2, 3});
                testsupport::WriteFileBytes(share / (otherCase ? "ROSE.QM1" : "rose.qm1"), {4, 5});
                share.AnswerSlowly(std::chrono::milliseconds(delayMs));
                const auto start = std::chrono::steady_clock::now();
                const std::error_code error = TDesignPlace(share / "rose.tap").Write(Writers());
                const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                share.AnswerSlowly(std::chrono::milliseconds(0));
                return error ? -taken : taken;
            }();
            std::printf("share answering each call after %d ms, %s: %s after %.2f s\n", delayMs,
                        otherCase ? "another case" : "the same name", seconds < 0 ? "FAILED" : "saved",
                        seconds < 0 ? -seconds : seconds);
        }
    }
    return 0;
}
