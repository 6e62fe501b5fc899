#pragma once
// A doubly linked list with a cursor. Each node holds its item inside itself,
// and nodes are taken from blocks that the list owns, so a long list of small
// items (a stitch list of 2-byte records) costs one node per item and no heap
// call per item. Node pointers stay valid until their node is deleted or the
// list is cleared; they serve as saved cursors.
//
// A node links to its successor by pointer and to its predecessor by the
// predecessor's slot number in the blocks (PrevOf), which keeps a node of a
// 2-byte item at 16 bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T> class TDblList {
public:
    // The item a node holds, reached as the node's owned block used to be:
    // node->data->field, *node->data, node->data.get().
    class Item {
    public:
        template <typename... Args>
        explicit Item(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
        T* operator->() { return &value_; }
        const T* operator->() const { return &value_; }
        T& operator*() { return value_; }
        const T& operator*() const { return value_; }
        T* get() { return &value_; }
        const T* get() const { return &value_; }
        explicit operator bool() const { return true; }

    private:
        T value_;
    };

    class Node {
    public:
        Node* next = nullptr;

    private:
        friend class TDblList;
        template <typename... Args>
        Node(Node* nextNode, std::uint32_t prevSlot, Args&&... args)
            : next(nextNode), prevSlot_(prevSlot), data(std::in_place, std::forward<Args>(args)...) {}
        std::uint32_t prevSlot_;

    public:
        Item data;
    };

    TDblList() = default;
    ~TDblList() { Clear(); }
    TDblList(const TDblList&) = delete;
    TDblList& operator=(const TDblList&) = delete;

    bool Empty() const { return head_ == nullptr; }
    std::size_t Count() const { return count_; }

    // Frees every node and its item.
    void Clear() {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            Node* node = head_;
            while (node) {
                Node* next = node->next;
                node->~Node();
                node = next;
            }
        }
        for (Chunk& chunk : chunks_)
            ::operator delete (chunk.Nodes, std::align_val_t{alignof(Node)});
        chunks_.clear();
        freeSlots_.clear();
        usedInLastChunk_ = 0;
        head_ = current_ = tail_ = nullptr;
        tailSlot_ = kNoSlot;
        count_ = 0;
    }

    // New node after the tail; it becomes the tail and the current node.
    template <typename... Args> Node* Emplace(Args&&... args) {
        auto [node, slot] = Allocate();
        new (node) Node(nullptr, tail_ ? tailSlot_ : kNoSlot, std::forward<Args>(args)...);
        if (tail_)
            tail_->next = node;
        else
            head_ = node;
        tail_ = current_ = node;
        tailSlot_ = slot;
        ++count_;
        return node;
    }
    Node* Append(std::unique_ptr<T> data) { return Emplace(std::move(*data)); }

    // New node directly before the current one (or the only node of an empty
    // list); it becomes the current node.
    template <typename... Args> Node* EmplaceBeforeCurrent(Args&&... args) {
        if (!head_)
            return Emplace(std::forward<Args>(args)...);
        if (!current_)
            return nullptr; // callers keep a current node on a non-empty list
        Node* prev = PrevOf(current_);
        auto [node, slot] = Allocate();
        new (node) Node(current_, current_->prevSlot_, std::forward<Args>(args)...);
        if (prev)
            prev->next = node;
        else
            head_ = node;
        current_->prevSlot_ = slot;
        current_ = node;
        ++count_;
        return node;
    }
    Node* InsertBeforeCurrent(std::unique_ptr<T> data) { return EmplaceBeforeCurrent(std::move(*data)); }

    // Frees the current node. The cursor moves to the new head when the head
    // went, to the new tail when the tail went, else to the predecessor.
    void DeleteCurrent() {
        Node* node = current_;
        if (!head_ || !node)
            return;
        const std::uint32_t slot = SlotOf(node);
        Node* prev = PrevOf(node);
        if (node == head_) {
            head_ = current_ = node->next;
            if (head_) {
                head_->prevSlot_ = kNoSlot;
            } else {
                tail_ = nullptr;
                tailSlot_ = kNoSlot;
            }
        } else if (node == tail_) {
            tail_ = current_ = prev;
            tailSlot_ = node->prevSlot_;
            tail_->next = nullptr;
        } else {
            prev->next = node->next;
            node->next->prevSlot_ = node->prevSlot_;
            current_ = prev;
        }
        node->~Node();
        freeSlots_.push_back(slot);
        --count_;
    }

    Node* GetCurrent() const { return current_; }
    void SetCurrent(Node* node) { current_ = node; }

    // Replaces the current node's item and hands the old one back to the caller.
    std::unique_ptr<T> SetCurrentData(std::unique_ptr<T> data) {
        if (!current_ || !data)
            return data;
        std::swap(*current_->data, *data);
        return data;
    }

    T* CurrentData() const { return current_ ? current_->data.get() : nullptr; }

    T* Next() {
        if (!current_ || !current_->next)
            return nullptr;
        current_ = current_->next;
        return current_->data.get();
    }
    T* Prev() {
        Node* prev = current_ ? PrevOf(current_) : nullptr;
        if (!prev)
            return nullptr;
        current_ = prev;
        return current_->data.get();
    }
    // The items beside the current node; the cursor stays. Null at the ends
    // and when there is no current node.
    T* PeekPrev() const {
        Node* prev = current_ ? PrevOf(current_) : nullptr;
        return prev ? prev->data.get() : nullptr;
    }
    T* PeekNext() const { return current_ && current_->next ? current_->next->data.get() : nullptr; }
    void First() { current_ = head_; }
    void Last() { current_ = tail_; }

    Node* Head() const { return head_; }
    Node* Tail() const { return tail_; }
    // The node before node (a node of this list), null for the head.
    Node* PrevOf(const Node* node) const {
        return node->prevSlot_ == kNoSlot ? nullptr : NodeAt(node->prevSlot_);
    }

    // Drops every node and hands their items, head first, to the caller.
    std::vector<std::unique_ptr<T>> Forget() {
        std::vector<std::unique_ptr<T>> items;
        items.reserve(count_);
        for (Node* node = head_; node; node = node->next)
            items.push_back(std::make_unique<T>(std::move(*node->data)));
        Clear();
        return items;
    }

private:
    // A slot number is the block's index in the upper bits and the node's
    // index in its block in the lower ones.
    static constexpr unsigned kSlotIndexBits = 16;
    static constexpr std::uint32_t kSlotIndexMask = (std::uint32_t{1} << kSlotIndexBits) - 1;
    static constexpr std::uint32_t kNoSlot = UINT32_MAX;
    static constexpr std::size_t kMaxChunks = (std::size_t{1} << (32 - kSlotIndexBits)) - 1;
    // Blocks start small (short lists stay small) and double up to about a megabyte.
    static constexpr std::size_t kFirstChunkNodes = 16;
    static constexpr std::size_t kLargestChunkBytes = std::size_t{1} << 20;
    static constexpr std::size_t kMaxChunkNodes = [] {
        std::size_t n = kLargestChunkBytes / sizeof(Node);
        if (n < kFirstChunkNodes)
            n = kFirstChunkNodes;
        if (n > kSlotIndexMask + 1)
            n = kSlotIndexMask + 1;
        return n;
    }();

    struct Chunk {
        Node* Nodes;
        std::size_t Capacity;
    };

    Node* NodeAt(std::uint32_t slot) const {
        return chunks_[slot >> kSlotIndexBits].Nodes + (slot & kSlotIndexMask);
    }
    // A node's own slot is kept by its successor (or, for the tail, by the list).
    std::uint32_t SlotOf(const Node* node) const { return node->next ? node->next->prevSlot_ : tailSlot_; }

    // Raw room for one node and its slot number.
    std::pair<Node*, std::uint32_t> Allocate() {
        if (!freeSlots_.empty()) {
            const std::uint32_t slot = freeSlots_.back();
            freeSlots_.pop_back();
            return {NodeAt(slot), slot};
        }
        if (chunks_.empty() || usedInLastChunk_ == chunks_.back().Capacity) {
            if (chunks_.size() >= kMaxChunks)
                throw std::bad_alloc();
            const std::size_t capacity =
                chunks_.empty() ? kFirstChunkNodes
                                : (chunks_.back().Capacity * 2 < kMaxChunkNodes ? chunks_.back().Capacity * 2
                                                                                : kMaxChunkNodes);
            if (chunks_.size() == chunks_.capacity())
                chunks_.reserve(chunks_.size() * 2 + 4);
            void* room = ::operator new (capacity * sizeof(Node), std::align_val_t{alignof(Node)});
            chunks_.push_back({static_cast<Node*>(room), capacity});
            usedInLastChunk_ = 0;
        }
        const auto chunk = static_cast<std::uint32_t>(chunks_.size() - 1);
        const auto index = static_cast<std::uint32_t>(usedInLastChunk_++);
        return {chunks_.back().Nodes + index, (chunk << kSlotIndexBits) | index};
    }

    Node* head_ = nullptr;
    Node* current_ = nullptr;
    Node* tail_ = nullptr;
    std::uint32_t tailSlot_ = kNoSlot;
    std::size_t count_ = 0;
    std::vector<Chunk> chunks_;
    std::size_t usedInLastChunk_ = 0;
    std::vector<std::uint32_t> freeSlots_;
};
