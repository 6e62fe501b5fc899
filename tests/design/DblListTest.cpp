/*
 * Checks TDblList's cursor rules and the data-file reader and writer. The list tests append,
 * insert, delete and move the cursor, then compare a string of the contents and the current item
 * with the expected one. One long run checks the list step by step against a vector with an index
 * cursor. The file tests check three things: a read reports how many bytes it got; a write reaches
 * its target only on Close, whole and with the target's mode; and nothing is left after Abandon or
 * after a refused or failed write.
 */
#include "design/DblList.h"
#include "design/DataFile.h"
#include "tests/support/core/TestFiles.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
// The list's contents, head to tail, and which item is current ("-" for none).
std::string Show(TDblList<int>& list) {
    std::string out;
    // Walking the list moves the cursor, so it is saved here and put back before the current item
    // is printed. Without this, every case would report the tail as current.
    auto* saved = list.GetCurrent();
    list.First();
    for (int* p = list.CurrentData(); p; p = list.Next())
        out += std::to_string(*p);
    list.SetCurrent(saved);
    // For example, items 1, 2, 3 with the cursor on 3 give "123@3", and an empty list gives "@-".
    out += "@";
    out += list.CurrentData() ? std::to_string(*list.CurrentData()) : "-";
    return out;
}

// Each Emplace makes the new node current, so the cursor ends on n, or on nothing when n is 0.
void Fill(TDblList<int>& list, int n) {
    for (int i = 1; i <= n; ++i)
        list.Emplace(i);
}
} // namespace

// Each case fills a fresh list, runs its action and compares Show. For example, "delete the tail"
// fills 1, 2, 3 with the cursor on 3, deletes it, and expects "12@2" because the cursor falls back
// to the predecessor.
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
             // The head has no predecessor, so the cursor moves to the new head, 2.
             l.First();
             l.DeleteCurrent();
         },
         "23@2"},
        {"delete the tail", 3, [](TDblList<int>& l) { l.DeleteCurrent(); }, "12@2"},
        {"delete a middle node", 3,
         [](TDblList<int>& l) {
             // Deleting 2 moves the cursor back to 1, not forward to 3.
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
    // A new list for each case keeps one case's cursor and nodes from reaching the next.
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
    // After Fill the current item is the tail, 3. SetCurrentData swaps in 7 and hands the 3 back,
    // and Forget then hands all items back head to tail and leaves the list empty.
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

// A long run of appends, inserts, deletes and cursor moves, checked step by
// step against a plain model: links both ways, the cursor and the count stay
// right across the list's blocks and the nodes it reuses.
TEST(DblList, LongMixedEditsMatchAModel) {
    TDblList<std::string> list;
    std::vector<std::string> model;
    std::size_t cursor = 0; // index into model; meaningless while it is empty
    unsigned seed = 12345;
    // A fixed linear congruential generator with seed 12345 makes every run the same. It returns
    // 15 bits of the state.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int step = 0; step < 20000; ++step) {
        // Ops 0–3 append, 4–5 insert before the current item, 6–7 delete it, 8 moves back and 9
        // moves forward. An empty model always appends, so deletes and moves never meet an empty
        // list.
        const unsigned op = next() % 10;
        const std::string item = "item" + std::to_string(step);
        if (op < 4 || model.empty()) {
            list.Emplace(item);
            model.push_back(item);
            cursor = model.size() - 1;
        } else if (op < 6) {
            list.EmplaceBeforeCurrent(item);
            // The new item takes the current item's place and becomes current, so the model's
            // cursor index stays the same.
            model.insert(model.begin() + static_cast<long>(cursor), item);
        } else if (op < 8) {
            list.DeleteCurrent();
            const bool head = cursor == 0;
            model.erase(model.begin() + static_cast<long>(cursor));
            // The cursor falls back to the predecessor, or stays at index 0 when the head was
            // deleted and the new head follows.
            cursor = head ? 0 : cursor - 1;
        } else if (op == 8) {
            // Prev at the head answers null and leaves the cursor, so the model's index moves only
            // when the list's cursor did.
            if (list.Prev())
                --cursor;
        } else {
            if (list.Next())
                ++cursor;
        }
        ASSERT_EQ(list.Count(), model.size()) << step;
        if (model.empty()) {
            ASSERT_EQ(list.CurrentData(), nullptr);
            continue;
        }
        ASSERT_EQ(*list.CurrentData(), model[cursor]) << step;
        // Every 500 steps the links are walked both ways. The backward walk inserts at the front,
        // so both walks compare in head-to-tail order.
        if (step % 500 == 0) {
            std::vector<std::string> forward, backward;
            for (auto* n = list.Head(); n; n = n->next)
                forward.push_back(*n->data);
            for (auto* n = list.Tail(); n; n = list.PrevOf(n))
                backward.insert(backward.begin(), *n->data);
            ASSERT_EQ(forward, model) << step;
            ASSERT_EQ(backward, model) << step;
        }
    }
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
    // The second read filled only buffer[0] and buffer[1], with 4 and 5. buffer[2] still holds 3
    // from the first read.
    EXPECT_EQ(buffer[1], 5);
    // A read at the end of the file answers false.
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
    // The replacement keeps the 0640 mode that the target was given before the write.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    {
        TDataWrite writer;
        ASSERT_TRUE(writer.Open(target));
        unsigned char data[] = {5};
        writer.Write(data, 1);
        // Abandon drops the written byte, so the target keeps {1, 2}.
        writer.Abandon();
    }
    EXPECT_EQ(testsupport::ReadFileBytes(target), (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1); // no temporary left
    TDataWrite missing;
    // Open fails when the target's folder does not exist.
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
    // A target that is already read-only is refused at Open, and Failed reports it.
    EXPECT_FALSE(refused.Open(target));
    EXPECT_TRUE(refused.Failed());
    // Made read-only while the bytes were being written.
    ::chmod(target.c_str(), 0644);
    TDataWrite late;
    ASSERT_TRUE(late.Open(target));
    EXPECT_TRUE(late.Write(data, 2));
    ::chmod(target.c_str(), 0444);
    // Close fails once the target has turned read-only, and the original bytes stay.
    EXPECT_FALSE(late.Close());
    EXPECT_EQ(testsupport::ReadFileBytes(target), original);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1); // no temporary left
}

TEST(DblList, PeeksLeaveTheCursorAndAnswerNullAtTheEnds) {
    TDblList<int> list;
    // An empty list has no current node, so both moving and peeking answer null.
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(list.PeekNext(), nullptr);
    for (int i = 1; i <= 4; ++i)
        list.Emplace(i);
    list.First();
    EXPECT_EQ(list.PeekPrev(), nullptr);
    list.Next(); // on 2
    EXPECT_EQ(*list.PeekPrev(), 1);
    EXPECT_EQ(*list.PeekNext(), 3);
    EXPECT_EQ(*list.CurrentData(), 2); // peeking leaves the cursor
    list.DeleteCurrent();
    EXPECT_EQ(*list.CurrentData(), 1); // the predecessor
    EXPECT_EQ(*list.PeekNext(), 3);
    // Two steps from 1 reach 4, the tail.
    list.Next();
    list.Next();
    EXPECT_EQ(list.PeekNext(), nullptr);
    list.DeleteCurrent(); // the tail: back to the new tail
    EXPECT_EQ(*list.CurrentData(), 3);
    // With no current node, Next and PeekPrev both answer null.
    list.SetCurrent(nullptr);
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(list.PeekPrev(), nullptr);
}
