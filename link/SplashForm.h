#pragma once
// The splash window shown while the link program starts.
#include <QWidget>

class QLabel;

// Shown for this long at start (program milliseconds).
inline constexpr int kSplashShowMs = 1000;

class TSplash0Form : public QWidget {
    Q_OBJECT
public:
    // Loads "SplashPelmar.bmp" from the current folder when it is there;
    // without it the window shows only its texts.
    explicit TSplash0Form(QWidget* owner = nullptr);

    bool HasPicture() const;

    // Shows the splash centred on the desktop, keeps it for kSplashShowMs while
    // processing events, then closes and frees it.
    static void ShowAtStart(QWidget* owner);

private:
    QLabel* Image1 = nullptr;
};
