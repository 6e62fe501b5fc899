// The design readers' pool on its own: a read that waits in a call to a
// folder that does not answer gives up its share of the bytes read at once.
#include "lan/DesignReadPool.h"
#include "tests/support/TestSupport.h"
#include "tests/support/core/StuckFolder.h"
#include "tests/support/core/TestFiles.h"

#include <QObject>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lane = lan::TDesignReadPool::TLane;
using testsupport::PumpUntil;

// Reads the whole file on a worker; its size reaches into on the main thread.
lan::TDesignReadPool::TWork ReadOf(const fs::path& path, std::size_t& into) {
    return [path, &into]() -> std::function<void()> {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        return [&into, size = bytes.size()] { into = size; };
    };
}

TEST(DesignReadPoolTest, AReadWaitingOnAFolderGivesItsBytesUpToTheOthers) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    std::size_t heldSize = 0;
    std::size_t otherSize = 0;
    QObject heldOwner;
    QObject otherOwner;
    // Made before the folder, so that the folder answers again before the pool ends.
    lan::TDesignReadPool pool(lan::TDesignReadPool::kReadThreads, 1000);
    testsupport::TStuckFolder share;
    share.AddFile("held.tap", std::vector<unsigned char>(900, 1));
    share.HoldAfterReads(0);
    testsupport::TempFolder normal;
    testsupport::WriteFileBytes(normal / "other.tap", std::vector<unsigned char>(500, 2));

    pool.Start(Lane::Read, heldOwner, std::make_shared<std::atomic<bool>>(false), 900,
               ReadOf(share / "held.tap", heldSize));
    ASSERT_TRUE(PumpUntil([&] { return share.Waiting() > 0; }, 20000));
    // 900 and 500 bytes are more than the pool reads at once: the other read
    // starts once the first has waited long enough to be counted out.
    pool.Start(Lane::Read, otherOwner, std::make_shared<std::atomic<bool>>(false), 500,
               ReadOf(normal / "other.tap", otherSize));
    ASSERT_TRUE(PumpUntil([&] { return otherSize == 500; }, 20000));
    EXPECT_EQ(heldSize, 0u);
    EXPECT_GT(share.Waiting(), 0);
    EXPECT_EQ(pool.Counts(Lane::Read).stuck, 1u);

    share.Release();
    ASSERT_TRUE(PumpUntil([&] { return heldSize == 900; }, 20000));
    EXPECT_EQ(pool.Counts(Lane::Read).stuck, 0u);
}

} // namespace
