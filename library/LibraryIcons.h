#pragma once
// The icons of a listed folder's designs, drawn on a thread of their own so
// that neither a folder of hundreds of designs nor one huge design holds up
// the window: the list shows at once with blank icons, and each is filled in
// as it is drawn. A new listing replaces the designs still waiting and stops
// the one being drawn, as does the drawer's end.
#include "design/DesignReader.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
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

class TDesignIcons : public QObject {
    Q_OBJECT
public:
    static constexpr int kIconSide = 64;

    TDesignIcons();
    // Stops the design being drawn at its next cancel point and waits for
    // that a moment (50 ms at most); the rest are dropped. A design whose read is held
    // in a file call (a share that stopped answering) is left to end alone.
    ~TDesignIcons() override;

    // Draws the designs of listing in order, with the tape coding (0: each
    // tape's own) and the reader settings given; what waits of an earlier
    // listing is dropped, and its design being drawn is stopped unshown.
    void Request(int listing, std::vector<TIconJob> jobs, int tapeCoding, const DesignReadSettings& settings);
    // A design's icon picture: its stitches on white, in a thin frame. A
    // read stopped through the settings' Cancel gives a null image.
    static QImage Draw(const std::filesystem::path& path, int type, int tapeCoding,
                       const DesignReadSettings& settings);

signals:
    // From the drawing thread; path is the design's native path.
    void IconDrawn(int listing, const QByteArray& path, const QImage& image);

private:
    // What the drawing thread shares with the drawer: it outlives the drawer
    // while the thread waits in a file call.
    struct TShared {
        std::mutex lock;
        std::condition_variable wake; // jobs, the stop, or the thread's end
        std::deque<TIconJob> jobs;
        int listing = 0;
        int tapeCoding = 0;
        DesignReadSettings settings;
        bool stop = false;
        bool ended = false;
        TDesignIcons* owner = nullptr; // null once the drawer has gone
        // Stops the design being drawn; cleared as each design is taken.
        std::atomic<bool> cancel{false};
    };
    static void Run(const std::shared_ptr<TShared>& shared);

    std::shared_ptr<TShared> shared_;
    std::thread thread_;
};

} // namespace library
