#pragma once
// The icons of a listed folder's designs, drawn on threads of their own so
// that neither a folder of hundreds of designs nor one huge design holds up
// the window: the list shows at once with blank icons, and each is filled in
// as it is drawn. A few designs are read at once (a share answers several
// calls at once, and each design read is several calls), those in view
// first; a new listing replaces the designs still waiting and stops those
// being drawn, as does the drawer's end.
#include "design/DesignReader.h"
#include "design/InfoFile.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace library {

struct TIconJob {
    std::filesystem::path path;
    int type = 0; // as ListedDesignType gives it
    std::uint64_t size = 0;
};

struct TDrawnIcon {
    int listing = 0;
    QByteArray path; // the design's native path
    QImage image;
};

class TDesignIcons : public QObject {
    Q_OBJECT
public:
    static constexpr int kIconSide = 64;
    // Designs read at once: enough for a share's answers to overlap, few
    // enough not to flood it.
    static constexpr int kReaders = 4;
    // A design larger than this is read only while no other such is: each
    // read holds the design's stitches in memory until its icon is drawn.
    static constexpr std::uint64_t kLargeDesign = std::uint64_t{16} << 20;

    TDesignIcons();
    // Stops the designs being drawn at their next cancel point and waits for
    // that a moment (50 ms at most); the rest are dropped. A design whose read
    // is held in a file call (a share that stopped answering) is left to end
    // alone.
    ~TDesignIcons() override;

    // Draws the designs of listing in order, with the tape coding (0: each
    // tape's own) and the reader settings given; what waits of an earlier
    // listing is dropped, and its designs being drawn are stopped unshown.
    // names: the names of the listed folder, among which its designs'
    // information files are found without asking the file system again.
    void Request(int listing, std::vector<TIconJob> jobs, int tapeCoding, const DesignReadSettings& settings,
                 std::shared_ptr<const TListedNames> names = nullptr);
    // More designs of the listing, drawn after those that wait.
    void Add(int listing, std::vector<TIconJob> jobs);
    // Those of the waiting designs of listing at paths (in view) are drawn
    // first, in this order.
    void Prefer(int listing, const std::vector<std::filesystem::path>& paths);
    // A design's icon picture: its stitches on white, in a thin frame. A
    // read stopped through the settings' Cancel gives a null image.
    static QImage Draw(const std::filesystem::path& path, int type, int tapeCoding,
                       const DesignReadSettings& settings);

    // The icons drawn since the last take, in the order they were drawn.
    std::vector<TDrawnIcon> TakeDrawn();

signals:
    // From a drawing thread: icons were drawn. Told once until they are
    // taken, so a flood of small designs is taken by the window in batches.
    void IconsDrawn();

private:
    // What the drawing threads share with the drawer: it outlives the drawer
    // while a thread waits in a file call.
    struct TShared {
        std::mutex lock;
        std::condition_variable wake; // jobs, the stop, a large read's end, or a thread's end
        std::deque<TIconJob> jobs;
        int listing = 0;
        int tapeCoding = 0;
        DesignReadSettings settings;
        std::shared_ptr<const TListedNames> names;
        std::vector<TDrawnIcon> drawn; // not taken yet
        bool told = false;             // the drawer was told of them
        bool stop = false;
        std::array<bool, kReaders> ended{};
        bool largeReading = false;
        TDesignIcons* owner = nullptr; // null once the drawer has gone
        // Stops the design a thread draws; cleared as it takes each design.
        std::array<std::atomic<bool>, kReaders> cancel{};
    };
    static void Run(const std::shared_ptr<TShared>& shared, int reader);

    std::shared_ptr<TShared> shared_;
    std::array<std::thread, kReaders> threads_;
};

} // namespace library
