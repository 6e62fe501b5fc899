// Forty machines flooding the network program's real server with design lists
// (each names the machine's current design, a file in a folder that answers,
// whose picture the window already shows): each list is checked against the
// design's file off the main thread. Prints the processor time per list off
// the main thread and on it, the threads alive before and after, how long
// the machines' writes into their sockets took, and how long the server took
// to handle the whole flood, from its first write until the last list was
// handled, the last check ended and the work off the main thread stopped.
#include "bench/LoopbackMachines.h"
#include "bench/MachineReports.h"
#include "bench/OffscreenHome.h"
#include "lan-core/ThumbnailIndex.h"
#include "lan/ClientConnect.h"
#include "lan/DesignReadPool.h"
#include "lan/LanSettings.h"
#include "lan/MDIChild.h"
#include "lan/MachineDesign.h"
#include "lan/MainForm.h"
#include "machine/ReplyFrame.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "platform/StartFolder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "design/NewQimraTape.h"
#include "design/StitchRecord.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kMachines = 40;
constexpr int kListsPerMachine = 250;
constexpr int kListed = 10;                // designs in each list; the current one is the third
constexpr qint64 kGiveUpMs = 120000;       // only a fault takes this long
constexpr qint64 kQuietMs = 2000;          // the server has ended its work after this long without any
constexpr double kIdleCpuSeconds = 0.0002; // off the main thread, per look (2 ms): nothing but noise

std::string MachineName(int i) {
    return "M" + std::to_string(10 + i);
}

double Seconds(const timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return Seconds(t);
}

// The process's threads alive now.
std::size_t Threads() {
    std::error_code ec;
    std::size_t count = 0;
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec))
        ++count;
    return count;
}

// The processor time of one thread of this process, by its id.
double TaskCpuSeconds(pid_t tid) {
    // The kernel's clock of a thread of the same process, by its id.
    const auto clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
    timespec t{};
    return clock_gettime(clock, &t) == 0 ? Seconds(t) : -1.0;
}

// The processor time of the program's own threads off the main thread (the
// design readers and what else it starts) and of Qt's pooled threads (Qt's
// painting), each thread's last time kept once it has ended.
class TThreadCpu {
public:
    explicit TThreadCpu(pid_t main) : main_(main) {}
    void Leave(pid_t tid) {
        const std::lock_guard lock(mutex_);
        left_.insert(tid);
    }
    void Look() {
        std::error_code ec;
        for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
            const pid_t tid = static_cast<pid_t>(std::strtol(it->path().filename().c_str(), nullptr, 10));
            {
                const std::lock_guard lock(mutex_);
                if (tid == main_ || left_.contains(tid))
                    continue;
            }
            const double cpu = TaskCpuSeconds(tid);
            if (cpu < 0)
                continue;
            auto [at, fresh] = seen_.try_emplace(tid, TSeen{});
            if (fresh) {
                std::string name;
                std::ifstream(it->path() / "comm") >> name;
                at->second.qtPool = name == "Thread";
            }
            at->second.cpu = std::max(at->second.cpu, cpu);
        }
    }
    double Program() const { return Sum(false); }
    double QtPool() const { return Sum(true); }

private:
    struct TSeen {
        bool qtPool = false;
        double cpu = 0;
    };
    double Sum(bool qtPool) const {
        double sum = 0;
        for (const auto& [tid, seen] : seen_)
            if (seen.qtPool == qtPool)
                sum += seen.cpu;
        return sum;
    }
    pid_t main_;
    std::mutex mutex_;
    std::set<pid_t> left_; // the machines' threads
    std::map<pid_t, TSeen> seen_;
};

// A design list ("PPN") of kListed designs, the current one number 3 under the machine's name.
Bytes DesignList(const std::string& name) {
    Bytes data(1 + 16 * (kListed + 1), 0);
    data[0] = 3;
    for (int i = 0; i < kListed; ++i) {
        const std::size_t at = 1 + 16 * static_cast<std::size_t>(i);
        data[at] = static_cast<std::uint8_t>(i + 1);
        std::string listed = i + 1 == 3 ? name : "D" + std::to_string(i + 1);
        listed.resize(8, ' ');
        std::copy(listed.begin(), listed.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 2));
    }
    return TReplyFrame::Make('M', 'P', 'P', 'N', data);
}

bool WriteDesign(const fs::path& path) {
    StitchList list;
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 21));
    for (int i = 0; i < 1000; ++i)
        list.Emplace(StitchRecord::Move(i % 2 ? 30 : -30, 2));
    list.Emplace(StitchRecord::Function(StitchFunction::End));
    return TNewQimraTape(list).WriteTape(1, path);
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "bench_design_list_flood: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    benchdesign::OffscreenHome home;
    QApplication app(argc, argv);
    platform::SetSettingsApplication(LanSettings::kApplication);
    const fs::path start = home.Path();
    fs::current_path(start);
    platform::SetStartFolder(start);
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest& box) -> int {
        std::fprintf(stderr, "bench_design_list_flood: %s: %s\n", box.caption.c_str(), box.text.c_str());
        std::exit(2);
    });

    // Each machine's design in one folder, with its information file.
    std::vector<thumbindex::TEmbThumbnail> entries;
    std::string hosts;
    for (int i = 0; i < kMachines; ++i) {
        const fs::path design = start / "designs" / (MachineName(i) + ".tap");
        fs::create_directories(design.parent_path());
        if (!WriteDesign(design))
            return Fail("the design could not be written");
        Bytes needles(3072, 0);
        needles[1024] = 3;
        std::ofstream(design.parent_path() / (MachineName(i) + ".qm1"), std::ios::binary)
            .write(reinterpret_cast<const char*>(needles.data()),
                   static_cast<std::streamsize>(needles.size()));
        const std::string address = "127.0.0." + std::to_string(2 + i);
        entries.push_back({.DesignNumber = 3,
                           .Stitches = 1000,
                           .DriveType = 3,
                           .DesignName = MachineName(i),
                           .Address = address,
                           .MachineName = MachineName(i),
                           .DesignPath = design.string()});
        hosts += address + " " + MachineName(i) + "\n";
    }
    thumbindex::WriteIndex(start / thumbindex::kIndexFileName, start / thumbindex::kBackupFileName, entries);
    const int port = benchdesign::FreeLoopbackPort();
    LanSettings::Write(LanSettings::EthPortNumber, port);
    LanSettings::Write(LanSettings::MaxConnections, kMachines);
    fs::create_directories(platform::SettingsFolder());
    std::ofstream(platform::SettingsFolder() / "hosts") << hosts;

    lan::TMainForm form;
    form.FormCreate();
    form.show();
    if (!form.IsServerActive())
        return Fail("the server is not listening");
    QElapsedTimer clock;
    clock.start();
    const auto pump = [&] { QCoreApplication::processEvents(QEventLoop::AllEvents, 2); };
    const auto delivered = [&] {
        std::size_t frames = 0;
        for (const lan::TClientConnect* connection : form.Connections())
            frames += connection->DeliveredFrames();
        return frames;
    };
    using Lane = lan::TDesignReadPool::TLane;
    const auto poolIdle = [&] {
        for (const Lane lane : {Lane::Check, Lane::Read}) {
            const auto counts = form.DesignReads().Counts(lane);
            if (counts.queued > 0 || counts.running > 0)
                return false;
        }
        return true;
    };

    // The machines connect and report their designs; every picture is drawn.
    std::vector<int> sockets;
    for (int i = 0; i < kMachines; ++i) {
        const int fd = benchdesign::ConnectFrom(2 + i, port);
        if (fd < 0)
            return Fail("machine " + MachineName(i) + " cannot connect");
        sockets.push_back(fd);
    }
    while (form.MachineWindows().size() < static_cast<std::size_t>(kMachines) && clock.elapsed() < kGiveUpMs)
        pump();
    for (int i = 0; i < kMachines; ++i) {
        const Bytes info = benchdesign::InfoReply(3, MachineName(i));
        benchdesign::SendAll(sockets[static_cast<std::size_t>(i)], info.data(), info.size());
    }
    const auto allDrawn = [&] {
        for (lan::TMDIChild* window : form.MachineWindows())
            if (!window->DesignPresent() || window->Design().Picture().isNull())
                return false;
        return form.MachineWindows().size() == static_cast<std::size_t>(kMachines);
    };
    while (!(allDrawn() && poolIdle()) && clock.elapsed() < kGiveUpMs)
        pump();
    if (!allDrawn())
        return Fail("the machines' pictures were never drawn");
    for (const qint64 until = clock.elapsed() + 500; clock.elapsed() < until;)
        pump();

    // The flood: every machine sends its lists as fast as the server takes them.
    std::vector<Bytes> streams;
    for (int i = 0; i < kMachines; ++i) {
        const Bytes list = DesignList(MachineName(i));
        Bytes stream;
        for (int n = 0; n < kListsPerMachine; ++n)
            stream.insert(stream.end(), list.begin(), list.end());
        streams.push_back(std::move(stream));
    }
    const std::size_t lists = static_cast<std::size_t>(kMachines) * kListsPerMachine;
    const std::size_t framesBefore = delivered();
    const std::size_t threadsBefore = Threads();
    std::size_t threadsMost = threadsBefore;
    std::atomic<int> sending{kMachines};
    std::atomic<qint64> sentAt{0};
    TThreadCpu threadCpu(static_cast<pid_t>(::syscall(SYS_gettid)));
    threadCpu.Look();
    const double programBefore = threadCpu.Program();
    const double qtPoolBefore = threadCpu.QtPool();
    const double mainBefore = ThreadCpuSeconds();
    const qint64 floodAt = clock.elapsed();
    std::vector<std::thread> machines;
    for (int i = 0; i < kMachines; ++i)
        machines.emplace_back([&, i] {
            threadCpu.Leave(static_cast<pid_t>(::syscall(SYS_gettid)));
            const Bytes& stream = streams[static_cast<std::size_t>(i)];
            // A list or a few at a time, as a machine answers.
            std::size_t at = 0, step = 1;
            while (at < stream.size()) {
                const std::size_t count = std::min(step * 200, stream.size() - at);
                benchdesign::SendAll(sockets[static_cast<std::size_t>(i)], stream.data() + at, count);
                at += count;
                step = step % 5 + 1;
            }
            if (--sending == 0)
                sentAt = clock.elapsed();
        });

    // Until the machines stopped sending, then until the server has been quiet for kQuietMs.
    qint64 lastFrame = -1, lastCheck = -1, lastWork = -1;
    double offMain = 0;
    std::size_t framesSeen = framesBefore;
    while (clock.elapsed() - floodAt < kGiveUpMs) {
        pump();
        const qint64 now = clock.elapsed();
        const std::size_t frames = delivered();
        if (frames != framesSeen) {
            framesSeen = frames;
            lastFrame = now;
        }
        if (!poolIdle())
            lastCheck = now;
        threadsMost = std::max(threadsMost, Threads());
        threadCpu.Look();
        const double off = threadCpu.Program() - programBefore;
        if (off - offMain > kIdleCpuSeconds)
            lastWork = now;
        offMain = off;
        if (sending == 0 && framesSeen - framesBefore >= lists &&
            now - std::max({lastFrame, lastCheck, lastWork, sentAt.load()}) > kQuietMs)
            break;
    }
    const double mainCpu = ThreadCpuSeconds() - mainBefore;
    for (std::thread& machine : machines)
        machine.join();
    if (framesSeen - framesBefore < lists)
        return Fail(std::to_string(framesSeen - framesBefore) + " of " + std::to_string(lists) +
                    " lists handled");
    // Each moment counted from the flood's first write.
    const auto since = [&](qint64 at) { return static_cast<long long>(at < 0 ? 0 : at - floodAt); };
    const long long handled = std::max({since(lastFrame), since(lastCheck), since(lastWork), since(sentAt)});
    std::printf("%d machines wrote %zu design lists into their sockets in %lld ms (the writes only)\n", kMachines,
                lists, since(sentAt));
    std::printf("the server handled them in %lld ms from the first write: last list read and handled at %lld ms, "
                "last check of a design file ended at %lld ms, last work off the main thread at %lld ms\n",
                handled, since(lastFrame), since(lastCheck), since(lastWork));
    std::printf("CPU per design list: %.3f ms off the main thread (the program's own threads), %.3f ms on it, "
                "%.3f ms in Qt's pooled threads\n",
                offMain / lists * 1e3, mainCpu / lists * 1e3, (threadCpu.QtPool() - qtPoolBefore) / lists * 1e3);
    std::printf(
        "threads of the process: %zu before the flood (the machines' own %d not counted), at most %zu "
        "during it, %zu after it\n",
        threadsBefore, kMachines, threadsMost > static_cast<std::size_t>(kMachines) ? threadsMost - kMachines : threadsMost, Threads());
    for (const int fd : sockets)
        ::close(fd);
    return 0;
}
