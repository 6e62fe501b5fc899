#pragma once
// The design information window: a large preview of the design file that the
// thumbnail index names for a machine, with its file name, stitch count,
// height and width. Opened from the machine window's "Design view" button.
#include "design/DesignPreview.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <filesystem>

class QLabel;
class QPushButton;

namespace lan {

class TfrmThumbInfo : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPreviewSize = 320;

    explicit TfrmThumbInfo(QWidget* owner);

    // Fills the window from the design file; false (the failure shown in an
    // error box) when there is no file at the path: the window is not to be shown.
    bool ShowDesignInfo(const std::filesystem::path& path);
    const preview::TPreviewLayout& Layout() const { return layout_; }
    const QImage& Picture() const { return picture_; }

    QPushButton* btnOk = nullptr;
    QWidget* PaintBox1 = nullptr;
    QLabel* lblNameValue = nullptr;
    QLabel* lblStitchesValue = nullptr;
    QLabel* lblHeightValue = nullptr;
    QLabel* lblWidthValue = nullptr;

    void btnOkClick();
    void PaintBox1Paint(QPainter& painter) const;

private:
    void DrawDesignPreview(const std::filesystem::path& path);

    preview::TPreviewLayout layout_;
    QImage picture_;
};

// The window while it is shown.
extern QPointer<TfrmThumbInfo> frmThumbInfo;

} // namespace lan
