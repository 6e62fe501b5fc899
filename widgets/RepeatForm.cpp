/*
 * Builds the Repeat dialog on the shared repeat controls and adds OK and Cancel below the groups.
 * On OK, the values go into the bound header, the information file is written by the target's
 * rule, and the repeat indicator is updated before the dialog closes with kResultOk. Without a
 * bound header, OK leaves the dialog open.
 */
#include "widgets/RepeatForm.h"

#include "design/IndicatorRules.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TRepeatForm::TRepeatForm(QWidget* owner)
    : QDialog(owner), TRepeatControls(this, {"btnPieceReset", "Button3", "Button1"}) {
    setObjectName("RepeatForm");
    setWindowTitle("Repeat");
    btnPieceReset = PieceDefaultButton();
    Button3 = SpaceDefaultButton();
    Button1 = PriorityDefaultButton();

    btnRepeatOk = MakeButton(this, "btnRepeatOk", "OK");
    btnRepeatOk->setDefault(true);
    btnRepeatCancel = MakeButton(this, "btnRepeatCancel", "Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnRepeatOk);
    buttons->addWidget(btnRepeatCancel);
    FormLayout()->addLayout(buttons);

    connect(btnRepeatOk, &QPushButton::clicked, this, [this] { btnRepeatOkClick(btnRepeatOk); });
    connect(btnRepeatCancel, &QPushButton::clicked, this, [this] { btnRepeatCancelClick(btnRepeatCancel); });
}

void TRepeatForm::BindDesign(DesignInfoHeader* header, std::uint8_t* editFlag,
                             std::int32_t* repeatIndicator) {
    header_ = header;
    editFlag_ = editFlag;
    repeatIndicator_ = repeatIndicator;
    if (header_)
        ShowValues(paramrules::RepeatValuesOf(*header_));
}

void TRepeatForm::btnRepeatOkClick(QObject*) {
    if (ReportEmptyValues())
        return;
    if (!header_)
        return;
    // The design is marked changed before the write, so it stays marked even when the write
    // returns early.
    if (editFlag_)
        *editFlag_ = 1;
    if (infoFile_.writer) {
        // The writer's result is not checked. The indicator below is read from the header, which
        // keeps its old values when the writer's rules did not run store.
        infoFile_.writer({[this] { paramrules::StoreRepeat(*header_, values_); }, true});
    } else {
        paramrules::StoreRepeat(*header_, values_);
        // The return must come at once here, because the dialog itself may be gone.
        if (infoFile_.infoReadFlag == 0 && !infoFile_.path.empty() && !WriteParamInfoFile(this, infoFile_, *header_))
            return;
    }
    UpdateRepeatIndicator(header_->Priority, header_->PiecesX, header_->PiecesY, header_->PiecesTotal,
                          header_->SpaceX, header_->SpaceY);
    done(kResultOk);
}

void TRepeatForm::btnRepeatCancelClick(QObject*) {
    done(kResultCancel);
}

void TRepeatForm::reject() {
    // Escape and the close box end with kResultCancel (2), not QDialog::Rejected, just as Cancel
    // does.
    done(kResultCancel);
}

void TRepeatForm::UpdateRepeatIndicator(int priority, int piecesX, int piecesY, int piecesTotal, int spaceX,
                                        int spaceY) {
    (void)piecesX;
    (void)piecesY;
    // The flag becomes 1 or 0, and each of the two targets is updated only when it was set.
    const bool repeated = RepeatIndicator(priority, piecesTotal, spaceX, spaceY);
    if (repeatIndicator_)
        *repeatIndicator_ = repeated ? 1 : 0;
    if (indicatorPanel_)
        indicatorPanel_(repeated);
}
