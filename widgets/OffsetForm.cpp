/*
 * Binds the offset controls to a design's information header. On OK, it stores the offsets and
 * sets the design's offset flag and indicator panel from the header. OK stops at the "No data" box
 * when an edit is empty, and does nothing while no header is bound.
 */
#include "widgets/OffsetForm.h"

#include "design/IndicatorRules.h"

#include <QPushButton>

TfrmOffset::TfrmOffset(QWidget* owner) : QDialog(owner), TOffsetControls(this, "Ok", "Cancel") {
    setObjectName("frmOffset");
    setWindowTitle("Offset");
    connect(btnOffsetOk, &QPushButton::clicked, this, [this] { btnOffsetOkClick(btnOffsetOk); });
    connect(btnOffsetCancel, &QPushButton::clicked, this, [this] { btnOffsetCancelClick(btnOffsetCancel); });
}

void TfrmOffset::BindDesign(DesignInfoHeader* header, std::uint8_t* offsetIndicator, std::uint8_t* editFlag) {
    header_ = header;
    offsetIndicator_ = offsetIndicator;
    editFlag_ = editFlag;
    // The edits start empty, so each text runs its handler.
    if (header_)
        ShowValues(header_->OffsetX, header_->OffsetY);
}

void TfrmOffset::btnOffsetOkClick(QObject*) {
    if (ReportEmptyValues())
        return;
    if (!header_)
        return;
    if (editFlag_)
        *editFlag_ = 1;
    // With a writer, the store runs inside it and passes 0 as the read flag. Otherwise the file is
    // written only when StoreOffset returns true and a path is set, and the dialog stays open when
    // that write returns false.
    if (infoFile_.writer)
        infoFile_.writer({[this] { paramrules::StoreOffset(*header_, offsetX_, offsetY_, 0); }, false});
    else if (paramrules::StoreOffset(*header_, offsetX_, offsetY_, infoFile_.infoReadFlag) &&
             !infoFile_.path.empty() && !WriteParamInfoFile(this, infoFile_, *header_))
        return;
    UpdateOffsetIndicator(header_->OffsetX, header_->OffsetY);
    done(kResultOk);
}

void TfrmOffset::btnOffsetCancelClick(QObject*) {
    done(kResultCancel);
}

// Esc and the close box end the dialog with kResultCancel, as the Cancel button does.
void TfrmOffset::reject() {
    done(kResultCancel);
}

void TfrmOffset::UpdateOffsetIndicator(int offsetX, int offsetY) {
    const bool shifted = OffsetIndicator(offsetX, offsetY);
    if (offsetIndicator_)
        *offsetIndicator_ = shifted ? 1 : 0;
    if (indicatorPanel_)
        indicatorPanel_(shifted);
}
