/*
 * The Adjust dialog stacks OK and Cancel under the shared adjust controls. OK stores the values
 * into the bound header, either directly or through the information file's writer, then updates
 * the adjust indicator; each way of closing ends with kResultOk or kResultCancel. BindDesign must
 * come before OK does anything, since OK returns early without a header.
 */
#include "widgets/ScaleForm.h"

#include "design/IndicatorRules.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TScaleForm::TScaleForm(QWidget* owner) : QDialog(owner), TAdjustControls(this) {
    setObjectName("ScaleForm");
    setWindowTitle("Adjust");

    btnAdjustOK = MakeButton(this, "btnAdjustOK", "OK");
    btnAdjustOK->setDefault(true);
    btnAdjustCancel = MakeButton(this, "btnAdjustCancel", "Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnAdjustOK);
    buttons->addWidget(btnAdjustCancel);
    FormLayout()->addLayout(buttons);

    connect(btnAdjustOK, &QPushButton::clicked, this, [this] { btnAdjustOKClick(btnAdjustOK); });
    connect(btnAdjustCancel, &QPushButton::clicked, this, [this] { btnAdjustCancelClick(btnAdjustCancel); });
}

void TScaleForm::BindDesign(DesignInfoHeader* header, std::uint8_t* editFlag, std::int32_t* adjustIndicator) {
    header_ = header;
    editFlag_ = editFlag;
    adjustIndicator_ = adjustIndicator;
    if (header_)
        ShowValues(paramrules::AdjustValuesOf(*header_));
}

void TScaleForm::btnAdjustOKClick(QObject*) {
    // Empty fields are reported and keep the dialog open.
    if (ReportEmptyValues())
        return;
    if (!header_)
        return;
    if (editFlag_)
        *editFlag_ = 1;
    // With a writer, storing is handed to it as a step; without one, the header is stored directly
    // and the file is written only when infoReadFlag is 0 and a path is set. A failed write keeps
    // the dialog open.
    if (infoFile_.writer) {
        infoFile_.writer({[this] { paramrules::StoreAdjust(*header_, values_); }, true});
    } else {
        paramrules::StoreAdjust(*header_, values_);
        if (infoFile_.infoReadFlag == 0 && !infoFile_.path.empty() && !WriteParamInfoFile(this, infoFile_, *header_))
            return;
    }
    // The indicator follows the values now in the header.
    UpdateAdjustIndicator(header_->ScaleX, header_->ScaleY, header_->Angle, header_->Width,
                          header_->Conversion);
    done(kResultOk);
}

void TScaleForm::btnAdjustCancelClick(QObject*) {
    done(kResultCancel);
}

// Overridden so Escape and the close box give kResultCancel like Cancel, rather than the base's
// Rejected.
void TScaleForm::reject() {
    done(kResultCancel);
}

void TScaleForm::UpdateAdjustIndicator(int scaleX, int scaleY, int angle, int width, int conversion) {
    const bool adjusted = AdjustIndicator(scaleX, scaleY, angle, width, conversion);
    // Each pointer and the panel callback are optional.
    if (adjustIndicator_)
        *adjustIndicator_ = adjusted ? 1 : 0;
    if (indicatorPanel_)
        indicatorPanel_(adjusted);
}
