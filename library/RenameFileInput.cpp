/*
 * A small rename dialog: a one-line edit prefilled with the given name, cut to kMaxLength, plus Ok
 * and Cancel buttons. Each change to the text is trimmed from its end until IsRenameText accepts
 * it. Ok closes the dialog only when the text passes IsRenameText, and Cancel rejects it.
 */
#include "library/RenameFileInput.h"

#include "lan-core/LibraryFiles.h"

#include <QLineEdit>
#include <QPushButton>

namespace library {

TfrmRenameFileInput::TfrmRenameFileInput(const QString& name, QWidget* parent) : QDialog(parent) {
    setObjectName("frmRenameFileInput");
    setWindowTitle("frmRenameFileInput");
    setFixedSize(239, 80);
    edRename = new QLineEdit(this);
    edRename->setObjectName("edRename");
    edRename->setMaxLength(kMaxLength);
    QFont font("Arial");
    font.setPixelSize(16);
    edRename->setFont(font);
    edRename->setAttribute(Qt::WA_InputMethodEnabled, false);
    edRename->setGeometry(16, 10, 207, 26);
    edRename->setText(name.left(kMaxLength));
    Button1tnOk = new QPushButton("Ok", this);
    Button1tnOk->setObjectName("Button1tnOk");
    Button1tnOk->setGeometry(40, 46, 75, 25);
    Button1tnOk->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(124, 46, 75, 25);
    // This is connected after the initial setText, so the name passed in is shown as given and is
    // not trimmed until the operator edits it.
    connect(edRename, &QLineEdit::textChanged, this, &TfrmRenameFileInput::edRenameChange);
    connect(Button1tnOk, &QPushButton::clicked, this, [this] {
        // An empty name is no name: the dialog stays open.
        if (IsRenameText(edRename->text().toStdString()))
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmRenameFileInput::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The focus is set after the base showEvent, so typing goes straight into the name.
    edRename->setFocus();
}

void TfrmRenameFileInput::edRenameChange() {
    // Chopping goes from the end only, so one rejected character in the middle also drops
    // everything after it. If no prefix passes, the text ends empty.
    QString text = edRename->text();
    // Characters the name cannot hold go from the end until the rest is a name.
    while (!text.isEmpty() && !IsRenameText(text.toStdString()))
        text.chop(1);
    if (text != edRename->text()) {
        // The blocker keeps setText from raising textChanged and running this handler again.
        const QSignalBlocker block(edRename);
        edRename->setText(text);
        edRename->setCursorPosition(static_cast<int>(text.size()));
    }
}

} // namespace library
