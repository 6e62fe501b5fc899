/*
 * Builds the Rename dialog: one edit capped at kNameLength characters, and Ok and Cancel wired to
 * accept and reject. Every text change is checked with PatternMemory::IsAcceptedName and trimmed
 * by one character until the check passes.
 */
#include "remote/RenameInput.h"

#include "machine/PatternMemory.h"
#include "widgets/ParamControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmRenameInput::TfrmRenameInput(QWidget* owner) : QDialog(owner) {
    setObjectName("frmRenameInput");
    setWindowTitle("Rename");
    auto* label = new QLabel("Input new name", this);
    label->setObjectName("Label1");
    edRename = new QLineEdit(this);
    edRename->setObjectName("edRename");
    // The length cap works alongside the character check in edRenameChange.
    edRename->setMaxLength(kNameLength);
    btnOk = MakeButton(this, "btnOk", "Ok");
    btnOk->setDefault(true);
    btnCancel = MakeButton(this, "btnCancel", "Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edRename);
    layout->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edRename, &QLineEdit::textChanged, this, &TfrmRenameInput::edRenameChange);
}

void TfrmRenameInput::edRenameChange() {
    const std::string text = edRename->text().toStdString();
    // An accepted text is left untouched, which ends the chain of trims.
    if (PatternMemory::IsAcceptedName(text))
        return;
    // Setting the shorter text runs this again until the text is accepted.
    edRename->setText(QString::fromStdString(text.substr(0, text.size() - 1)));
    // The cursor is put back at the end of the trimmed text.
    edRename->setCursorPosition(static_cast<int>(edRename->text().size()));
}
