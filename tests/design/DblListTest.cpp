#include "design/DblList.h"
#include "design/DataFile.h"
#include "tests/support/core/TestFiles.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {
// The list's contents, head to tail, and which item is current ("-" for none).
std::string Show(TDblList<int>& list) {
    std::string out;
    auto* saved = list.GetCurrent();
    list.First();
    for (int* p = list.CurrentData(); p; p = list.Next())
        out += std::to_string(*p);
    list.SetCurrent(saved);
    out += "@";
    out += list.CurrentData() ? std::to_string(*list.CurrentData()) : "-";
    return out;
}

void Fill(TDblList<int>& list, int n) {
    for (int i = 1; i <= n; ++i)
        list.Emplace(i);
}
} // namespace

TEST(DblList, CursorRules) {
    struct Case {
        const char* name;
        int items;
        void (*act)(TDblList<int>&);
        const char* expected;
    } cases[] = {
        {"append makes the new node current", 3, [](TDblList<int>&) {}, "123@3"},
        {"insert into an empty list", 0,
         [](TDblList<int>& l) { l.InsertBeforeCurrent(std::make_unique<int>(9)); }, "9@9"},
        {"insert before the head", 3,
         [](TDblList<int>& l) {
             l.First();
             l.InsertBeforeCurrent(std::make_unique<int>(9));
         },
         "9123@9"},
        {"insert before a middle node", 3,
         [](TDblList<int>& l) {
             l.First();
             l.Next();
             l.InsertBeforeCurrent(std::make_unique<int>(9));
         },
         "1923@9"},
        {"delete the only node", 1, [](TDblList<int>& l) { l.DeleteCurrent(); }, "@-"},
        {"delete the head", 3,
         [](TDblList<int>& l) {
             l.First();
             l.DeleteCurrent();
         },
         "23@2"},
        {"delete the tail", 3, [](TDblList<int>& l) { l.DeleteCurrent(); }, "12@2"},
        {"delete a middle node", 3,
         [](TDblList<int>& l) {
             l.First();
             l.Next();
             l.DeleteCurrent();
         },
         "13@1"},
        {"next at the tail stays", 3, [](TDblList<int>& l) { EXPECT_EQ(l.Next(), nullptr); }, "123@3"},
        {"prev at the head stays", 3,
         [](TDblList<int>& l) {
             l.First();
             EXPECT_EQ(l.Prev(), nullptr);
         },
         "123@1"},
        {"first on an empty list", 0,
         [](TDblList<int>& l) {
             l.First();
             EXPECT_EQ(l.Next(), nullptr);
         },
         "@-"},
        {"delete on an empty list does nothing", 0, [](TDblList<int>& l) { l.DeleteCurrent(); }, "@-"},
    };
    for (const Case& c : cases) {
        TDblList<int> list;
        Fill(list, c.items);
        c.act(list);
        EXPECT_EQ(Show(list), c.expected) << c.name;
    }
}

TEST(DblList, ForgetAndSetCurrentDataHandItemsBack) {
    TDblList<int> list;
    Fill(list, 3);
    std::unique_ptr<int> old = list.SetCurrentData(std::make_unique<int>(7));
    ASSERT_TRUE(old);
    EXPECT_EQ(*old, 3);
    EXPECT_EQ(Show(list), "127@7");
    auto items = list.Forget();
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.CurrentData(), nullptr);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(*items[2], 7);
    EXPECT_EQ(list.Count(), 0u);
}

TEST(DataFile, ReadReportsShortReadsAndTheEnd) {
    testsupport::TempFolder folder;
    testsupport::WriteFileBytes(folder / "f.bin", {1, 2, 3, 4, 5});
    TDataRead reader;
    EXPECT_FALSE(reader.Open(folder / "none.bin"));
    EXPECT_FALSE(reader.Open(folder.Path())); // a folder is not a file
    ASSERT_TRUE(reader.Open(folder / "f.bin"));
    unsigned char buffer[3] = {};
    EXPECT_TRUE(reader.Read(buffer, 3));
    EXPECT_EQ(reader.LastCount(), 3u);
    EXPECT_TRUE(reader.Read(buffer, 3)); // two bytes left: still true
    EXPECT_EQ(reader.LastCount(), 2u);
    EXPECT_EQ(buffer[1], 5);
    EXPECT_FALSE(reader.Read(buffer, 3));
}

TEST(DataFile, WriteReplacesWholeOrNotAtAll) {
    testsupport::TempFolder folder;
    auto target = folder / "design.tap";
    testsupport::WriteFileBytes(target, {9, 9, 9, 9});
    ::chmod(target.c_str(), 0640);
    {
        TDataWrite writer;
        ASSERT_TRUE(writer.Open(target));
        unsigned char data[] = {1, 2};
        EXPECT_TRUE(writer.Write(data, 2));
        EXPECT_EQ(testsupport::ReadFileBytes(target).size(), 4u); // untouched until closed
        EXPECT_TRUE(writer.Close());
    }
    EXPECT_EQ(testsupport::ReadFileBytes(target), (std::vector<unsigned char>{1, 2}));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    {
        TDataWrite writer;
        ASSERT_TRUE(writer.Open(target));
        unsigned char data[] = {5};
        writer.Write(data, 1);
        writer.Abandon();
    }
    EXPECT_EQ(testsupport::ReadFileBytes(target), (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1); // no temporary left
    TDataWrite missing;
    EXPECT_FALSE(missing.Open(folder / "no-such-folder" / "x.tap"));
}

TEST(DataFile, AReadOnlyTargetIsRefusedAndKept) {
    testsupport::TempFolder folder;
    const auto target = folder / "design.tap";
    const std::vector<unsigned char> original = {9, 9, 9, 9};
    testsupport::WriteFileBytes(target, original);
    unsigned char data[] = {1, 2};
    ::chmod(target.c_str(), 0444);
    TDataWrite refused;
    EXPECT_FALSE(refused.Open(target));
    EXPECT_TRUE(refused.Failed());
    // Made read-only while the bytes were being written.
    ::chmod(target.c_str(), 0644);
    TDataWrite late;
    ASSERT_TRUE(late.Open(target));
    EXPECT_TRUE(late.Write(data, 2));
    ::chmod(target.c_str(), 0444);
    EXPECT_FALSE(late.Close());
    EXPECT_EQ(testsupport::ReadFileBytes(target), original);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1); // no temporary left
}
