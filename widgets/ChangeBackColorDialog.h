#pragma once
// The cloth-colour picker: a palette of the 256 thread colours; a press on a
// cell changes the caller's colour value in place.
#include <QDialog>
#include <cstdint>

class QPushButton;
class QFrame;

class TdlgChangeBackColor : public QDialog {
    Q_OBJECT
public:
    explicit TdlgChangeBackColor(QWidget* owner = nullptr);

    // Keeps the pointer (a colour 0x00BBGGRR) and fills both previews with it.
    void SetColor(std::uint32_t* color);

    // A press at (x, y) of the palette: the value takes the entry under it.
    void pbxColorPaletteMouseDown(int x, int y);
    void pbxColorPalettePaint(QWidget& box);

    QWidget* pbxColorPalette = nullptr;
    QFrame* imgBeforeChangeColor = nullptr;
    QFrame* imgAfterChangeColor = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    std::uint32_t* color_ = nullptr;
};

// Runs the picker on a colour value: true with the picked colour when the
// operator pressed OK; otherwise false and the value as it was.
bool PickClothColor(QWidget* owner, std::uint32_t& color);

// The colour of a Windows-style colour value 0x00BBGGRR as an RGB triple for Qt.
struct ClothRgb {
    int red;
    int green;
    int blue;
};
ClothRgb ClothColorRgb(std::uint32_t color);
