/*
 * Builds a fixed-size white dialog that shows one design file's preview, name, stitch count and
 * size without reading the file on the main thread. ShowDesignInfo starts a detached thread that
 * checks the file, then waits in TLook::Await for it to end. Advance then either shows the check's
 * error or queues the read on the shared design readers. The check thread, the read task and the
 * window share one TLook and one cancel flag through shared pointers. Results are taken by
 * Advance, called by the timer every 100 ms and by the callable the read task returns, and stage_
 * makes any later calls do nothing.
 */
#include "lan/ThumbInfoForm.h"

#include "lan/DesignReadPool.h"
#include "lan/MachineDesign.h"
#include "platform/Dialogs.h"
#include "platform/WindowSize.h"
#include "widgets/PreviewPainting.h"
#include "widgets/StorageProbe.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <time.h>

namespace lan {

// A QPointer, so it reads null once the window object has been destroyed.
QPointer<TfrmThumbInfo> frmThumbInfo;

namespace {
constexpr int kClientWidth = 400;
constexpr int kClientHeight = 402;
constexpr int kBoxLeft = 40;
constexpr int kBoxTop = 24;
constexpr int kLookIntervalMs = 100;

// Paints the preview by calling back into the form; as a child of the form it is destroyed with
// it, so the reference never outlives the form.
class TPreviewBox : public QWidget {
public:
    explicit TPreviewBox(TfrmThumbInfo& form) : QWidget(&form), form_(form) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        form_.PaintBox1Paint(painter);
    }

private:
    TfrmThumbInfo& form_;
};

constexpr int kRowHeight = 16;

// The label belongs to parent; it is always kRowHeight tall and vertically centred, whatever
// horizontal alignment is given.
QLabel* Label(QWidget* parent, const QString& text, int left, int top, int width, const char* name = nullptr,
              Qt::Alignment align = Qt::AlignLeft) {
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(name);
    label->setGeometry(left, top, width, kRowHeight);
    label->setAlignment(align | Qt::AlignVCenter);
    return label;
}

// A 2-pixel sunken line spanning the preview's width: 400 - 2 * 40 = 320.
void Rule(QWidget* parent, int top) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(kBoxLeft, top, kClientWidth - 2 * kBoxLeft, 2);
}
} // namespace

TfrmThumbInfo::TfrmThumbInfo(QWidget* owner, TDesignReadPool& reads) : QDialog(owner), reads_(reads) {
    setObjectName("frmThumbInfo");
    setWindowTitle("Design");
    QFont font("Arial");
    font.setPixelSize(12);
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);
    setAutoFillBackground(true);

    btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setGeometry(152, 2, 96, 21);
    btnOk->setDefault(true);
    PaintBox1 = new TPreviewBox(*this);
    PaintBox1->setObjectName("PaintBox1");
    // The 320 × 320 box sits at (40, 24); lblReading covers all of it until Advance hides it.
    PaintBox1->setGeometry(kBoxLeft, kBoxTop, kPreviewSize, kPreviewSize);
    lblReading = new QLabel("Reading the design...", PaintBox1);
    lblReading->setObjectName("lblReading");
    lblReading->setGeometry(0, 0, kPreviewSize, kPreviewSize);
    lblReading->setAlignment(Qt::AlignCenter);
    lblReading->setWordWrap(true);

    // Name and stitches below a rule, then height and width below another.
    const int rowName = kBoxTop + kPreviewSize + 12;
    Rule(this, rowName - 5);
    Label(this, "Name : ", kBoxLeft, rowName, 50);
    lblNameValue = Label(this, QString(), kBoxLeft + 50, rowName, 160, "lblNameValue");
    Label(this, "Stitches : ", 230, rowName, 60);
    lblStitchesValue = Label(this, QString(), 290, rowName, 70, "lblStitchesValue", Qt::AlignRight);
    // With a 320 preview, rowName = 24 + 320 + 12 = 356 and rowSize = 356 + 16 + 10 = 382, so the
    // last row ends at 398, inside the 402-pixel client height.
    const int rowSize = rowName + kRowHeight + 10;
    Rule(this, rowSize - 5);
    Label(this, "Height : ", kBoxLeft, rowSize, 50);
    lblHeightValue = Label(this, QString(), kBoxLeft + 50, rowSize, 60, "lblHeightValue", Qt::AlignRight);
    Label(this, "mm", kBoxLeft + 114, rowSize, 30);
    Label(this, "Width : ", 230, rowSize, 60);
    lblWidthValue = Label(this, QString(), 290, rowSize, 46, "lblWidthValue", Qt::AlignRight);
    Label(this, "mm", 340, rowSize, 30);

    connect(btnOk, &QPushButton::clicked, this, &TfrmThumbInfo::btnOkClick);
    tmLook_ = new QTimer(this);
    tmLook_->setInterval(kLookIntervalMs);
    // Stops once the stage is Shown or Failed, so the timer never runs after the outcome is known.
    connect(tmLook_, &QTimer::timeout, this, [this] {
        Advance();
        if (!Reading())
            tmLook_->stop();
    });
    platform::CentreOnScreen(*this, QGuiApplication::primaryScreen());
}

namespace {
// Gives -1 ns when the clock cannot be read, which Await treats as no sample.
std::chrono::nanoseconds ProcessorTime(clockid_t clock) {
    timespec time{};
    if (clock_gettime(clock, &time) != 0)
        return std::chrono::nanoseconds(-1);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}
} // namespace

// What the check of the file and its read found, and the processor clock of
// the thread that checks. The check's thread and the read's worker fill it;
// the main thread takes it, while it waits for the check or afterwards.
struct TfrmThumbInfo::TLook {
    using Clock = std::chrono::steady_clock;
    struct TStep {
        bool done = false;
    };

    std::mutex mutex;
    std::condition_variable changed;
    // Set under the mutex by the check thread before its first file call, so Await can sample that
    // thread's processor time.
    std::optional<clockid_t> clock; // once the check's thread runs
    TStep check;
    TStep read;
    int error = 0; // why there is no design file to read; 0: there is one
    std::uintmax_t size = 0;
    StorageFacts storage;
    preview::TPreviewLayout layout;
    QImage picture;

    // A thread: step ended with what set found.
    template <class Set>
    void End(TStep& step, Set set) {
        const std::lock_guard lock(mutex);
        set();
        step.done = true;
        changed.notify_all();
    }
    // The main thread: true once step ended; false once the thread used no
    // processor time for the wait (it waits in a file call), or did not run
    // within it.
    bool Await(const TStep& step) {
        constexpr auto kWait = std::chrono::milliseconds(kAnswerWaitMs);
        constexpr auto kLook = std::chrono::milliseconds(50);
        std::unique_lock lock(mutex);
        Clock::time_point since = Clock::now();
        std::optional<std::chrono::nanoseconds> used;
        // Wakes at least every 50 ms; a changed processor time restarts the 500 ms. Example: if
        // the thread blocks at once, the first sample at 50 ms differs from the empty used and
        // restarts the wait, and the answer is false at about 550 ms. Without a clock, false comes
        // 500 ms after the start.
        while (!step.done) {
            if (changed.wait_until(lock, std::min(Clock::now() + kLook, since + kWait), [&] { return step.done; }))
                return true;
            if (clock) {
                const std::chrono::nanoseconds now = ProcessorTime(*clock);
                if (now.count() >= 0 && now != used) {
                    used = now;
                    since = Clock::now();
                    continue;
                }
            }
            if (Clock::now() - since >= kWait)
                return false;
        }
        return true;
    }
};

// The check thread and the read task hold their own shared pointers to the look and the flag, so
// they may finish after the window is gone and only see the flag set.
TfrmThumbInfo::~TfrmThumbInfo() {
    if (cancel_)
        *cancel_ = true;
}

// Returns error text only when the check ended within the wait and failed. After a timeout, the
// timer's Advance shows any later error in lblReading instead.
std::string TfrmThumbInfo::ShowDesignInfo(const std::filesystem::path& path) {
    path_ = path;
    lblNameValue->setText(QString::fromStdString(path.filename().string()));
    StartCheck();
    if (look_->Await(look_->check)) {
        Advance();
        if (stage_ == TStage::Failed)
            return lblReading->text().toStdString();
    }
    if (Reading())
        tmLook_->start();
    return {};
}

// The thread touches only what the look and the flag hold and its own copies.
void TfrmThumbInfo::StartCheck() {
    stage_ = TStage::Checking;
    look_ = std::make_shared<TLook>();
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    // The thread constructor throws std::system_error when no thread can be started; the check
    // then ends here with that code, so Advance moves to Failed.
    try {
        std::thread([look = look_, path = path_, cancel = cancel_] {
            {
                clockid_t clock{};
                const std::lock_guard lock(look->mutex);
                if (pthread_getcpuclockid(pthread_self(), &clock) == 0)
                    look->clock = clock;
            }
            std::error_code ec;
            const bool exists = std::filesystem::is_regular_file(path, ec);
            // A path that exists but is not a regular file, such as a folder, leaves ec clear and
            // becomes ENOENT.
            const int error = exists ? 0 : ec ? ec.value() : ENOENT;
            const std::uintmax_t size = exists ? std::filesystem::file_size(path, ec) : 0;
            StorageFacts storage;
            // The storage probe is skipped for a missing file or once the window has gone.
            if (exists && !*cancel)
                storage = ProbeStorageFacts(path);
            look->End(look->check, [&] {
                look->error = error;
                // file_size gives static_cast<uintmax_t>(-1) on failure; that is kept as 0.
                look->size = size == static_cast<std::uintmax_t>(-1) ? 0 : size;
                look->storage = storage;
            });
        }).detach();
    } catch (const std::system_error& error) {
        look_->End(look_->check, [&] { look_->error = error.code().value(); });
    }
}

// The worker touches only what the look and the flag hold and its own
// copies; what it hands back runs only while the window exists.
void TfrmThumbInfo::StartRead() {
    std::uintmax_t size = 0;
    DesignReadSettings settings;
    {
        // The check thread wrote size and storage under this mutex, so they are copied under it
        // too.
        const std::lock_guard lock(look_->mutex);
        size = look_->size;
        settings = LanDesignReadSettings(look_->storage);
    }
    settings.Cancel = cancel_.get(); // the task holds the flag as long as it reads
    reads_.Start(TDesignReadPool::TLane::Read, *this, cancel_, size,
                 [this, look = look_, path = path_, cancel = cancel_, settings]() -> std::function<void()> {
                     preview::TPreviewLayout layout;
                     QImage picture;
                     try {
                         StitchList stitches;
                         DesignInfoHeader header;
                         preview::ReadDesignInPlace(path, settings, stitches, header);
                         // When cancelled after the read, the layout and picture stay empty, so
                         // nothing is drawn.
                         if (!*cancel) {
                             layout = preview::LayOutPreview(stitches, kPreviewSize, kPreviewSize);
                             picture = PreviewImage(kPreviewSize, kPreviewSize,
                                                    preview::PreviewStrokes(stitches, layout, nullptr, cancel.get()));
                         }
                     } catch (const std::exception&) {
                         // A design too large for memory shows as one that could not be read.
                         layout = {};
                         picture = QImage();
                     }
                     look->End(look->read, [&] {
                         look->layout = layout;
                         look->picture = std::move(picture);
                     });
                     return [this] { Advance(); };
                 });
}

void TfrmThumbInfo::Advance() {
    std::unique_lock lock(look_->mutex);
    if (stage_ == TStage::Checking && look_->check.done) {
        const int error = look_->error;
        stage_ = error != 0 ? TStage::Failed : TStage::Reading;
        // Unlocked before StartRead, which locks this same non-recursive mutex, and before widgets
        // are touched.
        lock.unlock();
        if (error != 0) {
            lblReading->setText(QString::fromLocal8Bit(std::strerror(error)));
            return;
        }
        StartRead();
        return;
    }
    // Stages Shown and Failed end here, so extra calls from the timer and the read's callable
    // change nothing.
    if (stage_ != TStage::Reading || !look_->read.done)
        return;
    stage_ = TStage::Shown;
    // Copied under the lock because the read task wrote them from its thread.
    layout_ = look_->layout;
    picture_ = look_->picture;
    lock.unlock();
    lblReading->hide();
    lblStitchesValue->setText(QString::number(layout_.stats.stitches));
    lblHeightValue->setText(QString::fromStdString(FileOpenRules::MillimetreText(layout_.stats.height)));
    lblWidthValue->setText(QString::fromStdString(FileOpenRules::MillimetreText(layout_.stats.width)));
    PaintBox1->update();
}

void TfrmThumbInfo::PaintBox1Paint(QPainter& painter) const {
    // A null picture (not yet read, unreadable or cancelled) leaves the box plain white.
    painter.fillRect(QRect(0, 0, kPreviewSize, kPreviewSize), Qt::white);
    if (!picture_.isNull())
        painter.drawImage(0, 0, picture_);
}

void TfrmThumbInfo::btnOkClick() {
    done(platform::IdOk);
}

} // namespace lan
