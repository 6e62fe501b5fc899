/*
 * Builds a fixed-size, frameless, always-on-top white splash window with an optional picture and
 * two text labels, centred on the primary screen. ShowAtStart creates it, keeps it up for
 * kSplashShowMs while events run, then closes and deletes it, unless it was already destroyed
 * during that wait.
 */
#include "link/SplashForm.h"

#include "platform/Clock.h"
#include "platform/LifeWatch.h"
#include "platform/WindowSize.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <filesystem>

namespace {
constexpr int kSplashWidth = 480;
constexpr int kSplashHeight = 329;
constexpr const char* kSplashPicture = "SplashPelmar.bmp";
} // namespace

TSplash0Form::TSplash0Form(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("Splash0Form");
    setFixedSize(kSplashWidth, kSplashHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(14, 14, 453, 261);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The error_code overloads keep a missing folder or file from throwing. Any failure, including
    // a failed load, leaves the label without a pixmap, so HasPicture returns false.
    std::error_code error;
    const std::filesystem::path picture = std::filesystem::current_path(error) / kSplashPicture;
    if (!error && std::filesystem::is_regular_file(picture, error)) {
        QPixmap pixmap;
        if (pixmap.load(QString::fromStdString(picture.string())))
            Image1->setPixmap(pixmap);
    }

    auto* maker = new QLabel("Qimra", this);
    maker->setObjectName("lbMaker");
    maker->setGeometry(14, 290, 220, 24);
    maker->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* version = new QLabel("Ver.A3.09", this);
    version->setObjectName("lbVersion");
    // The label's right edge sits 14 px from the window's edge: its left x is 480 - 14 - 160 =
    // 306.
    version->setGeometry(kSplashWidth - 14 - 160, 290, 160, 24);
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    platform::CentreOnScreen(*this, QGuiApplication::primaryScreen());
}

bool TSplash0Form::HasPicture() const {
    return !Image1->pixmap().isNull();
}

void TSplash0Form::ShowAtStart(QWidget* owner) {
    // Guarded: the owner may go away (and free the splash) during the wait.
    auto* splash = new TSplash0Form(owner);
    // Gone() tells whether the splash was destroyed while events ran (for example by its owner, as
    // its Qt parent). Deleting it here only when it is still alive keeps it from being freed
    // twice.
    const platform::LifeWatch life(splash);
    splash->show();
    platform::WaitProcessingEvents(kSplashShowMs);
    if (!life.Gone()) {
        splash->close();
        delete splash;
    }
}
