// The open dialog (design side) keeps its own names for the RDSET and NDLCOL
// values; they must be the very values the link program's settings name.
#include "widgets/OpenDialogSettings.h"
#include "link/LinkSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(OpenDialogSettings, AreTheLinkProgramsReadingSwitches) {
    testsupport::ClearSettings();
    EXPECT_EQ(OpenDialogSettings::ReadInfoWriteSwitch(), LinkSettings::Read(LinkSettings::Qm1Wr));
    EXPECT_EQ(OpenDialogSettings::ReadInfoReadSwitch(), LinkSettings::Read(LinkSettings::Qm1Rd));
    EXPECT_EQ(OpenDialogSettings::ReadDataFormat(), LinkSettings::Read(LinkSettings::DataFmt));

    OpenDialogSettings::WriteDataFormat(2);
    EXPECT_EQ(LinkSettings::Read(LinkSettings::DataFmt), 2);
    OpenDialogSettings::WriteInfoSwitches(0);
    EXPECT_EQ(LinkSettings::Read(LinkSettings::Qm1Rd), 0);
    EXPECT_EQ(LinkSettings::Read(LinkSettings::Qm1Wr), 0);
    LinkSettings::Write(LinkSettings::Qm1Wr, 1);
    EXPECT_EQ(OpenDialogSettings::ReadInfoWriteSwitch(), 1);

    for (int n = 1; n <= kSettingNeedleCount; ++n)
        EXPECT_EQ(OpenDialogSettings::ReadNeedleColors()[n - 1], LinkSettings::ReadNeedleColor(n)) << n;
    LinkSettings::WriteNeedleColor(4, 200);
    EXPECT_EQ(OpenDialogSettings::ReadNeedleColors()[3], 200);
}
