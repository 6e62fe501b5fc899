#pragma once
// The properties of one file of the design library: its icon, name, kind,
// size, last write and read-only mark, and for a design its measures with a
// line preview whose tape coding the operator can change.
#include "design/DesignPreview.h"
#include "library/LibraryHost.h"

#include <QDialog>
#include <QImage>
#include <filesystem>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace library {

// A length in 0.1 mm as the shortest decimal (123: "12.3", -45: "-4.5", 0: "0").
std::string TenthsText(int tenths);

class TfrmFileInfo : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPreviewSize = 150;
    static constexpr int kBoxSize = 154;

    TfrmFileInfo(TLibraryHost& host, QWidget* parent);

    // Fills the window; false (with the system's message shown) when the file
    // is gone, or when its folder does not answer (so told).
    bool ShowFile(const std::filesystem::path& path);
    // 1 tape, 2 ".dst", 3 ".dsb", 4 ".dsz" by the extension in exactly lower or upper case; else 1.
    static int InfoDesignType(const std::filesystem::path& path, QString* kind = nullptr);

    QLabel* IconImage = nullptr;
    QLineEdit* edFileName = nullptr;
    QLineEdit* edType = nullptr;
    QLabel* lblSize = nullptr;
    QLineEdit* edSize = nullptr;
    QLabel* lblStitchesValue = nullptr;
    QLabel* lblChangeValue = nullptr;
    QLabel* lblWidthValue = nullptr;
    QLabel* lblHeightValue = nullptr;
    QLabel* lblPXValue = nullptr;
    QLabel* lblMXValue = nullptr;
    QLabel* lblPYValue = nullptr;
    QLabel* lblMYValue = nullptr;
    QWidget* PaintBox1 = nullptr;
    QButtonGroup* rgpDataFormat = nullptr;
    QCheckBox* cbReadOnly = nullptr;
    QLineEdit* edWriteDate = nullptr;
    QPushButton* btnOk = nullptr;

    // The preview with its start and end marks, as the box paints it.
    const QImage& Picture() const { return picture_; }

private:
    QWidget* WaitOwner();
    void CreateForm();
    // False when the design's folder did not answer (so told).
    bool DrawDesignPreview();
    void rgpDataFormatClick(int coding);

    TLibraryHost& host_;
    std::filesystem::path path_;
    int designType_ = 1;
    int tapeCoding_ = 0;
    QImage picture_;
};

} // namespace library
