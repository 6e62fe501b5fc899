#pragma once
// A doubly linked list with a cursor. Each node owns one separately allocated
// item; the list frees it with the node.
#include <memory>
#include <utility>
#include <vector>

template <typename T> class TDblList {
public:
    struct Node {
        std::unique_ptr<T> data;
        Node* prev = nullptr;
        Node* next = nullptr;
    };

    TDblList() = default;
    ~TDblList() { Clear(); }
    TDblList(const TDblList&) = delete;
    TDblList& operator=(const TDblList&) = delete;

    bool Empty() const { return head_ == nullptr; }
    std::size_t Count() const { return count_; }

    // Frees every node and its item.
    void Clear() {
        Node* node = head_;
        while (node) {
            Node* next = node->next;
            delete node;
            node = next;
        }
        head_ = current_ = tail_ = nullptr;
        count_ = 0;
    }

    // New node after the tail; it becomes the tail and the current node.
    Node* Append(std::unique_ptr<T> data) {
        Node* node = new Node{std::move(data), tail_, nullptr};
        if (tail_)
            tail_->next = node;
        else
            head_ = node;
        tail_ = current_ = node;
        ++count_;
        return node;
    }
    template <typename... Args> Node* Emplace(Args&&... args) {
        return Append(std::make_unique<T>(std::forward<Args>(args)...));
    }

    // New node directly before the current one (or the only node of an empty
    // list); it becomes the current node.
    Node* InsertBeforeCurrent(std::unique_ptr<T> data) {
        if (!head_)
            return Append(std::move(data));
        if (!current_)
            return nullptr; // callers keep a current node on a non-empty list
        Node* node = new Node{std::move(data), current_->prev, current_};
        if (current_->prev)
            current_->prev->next = node;
        else
            head_ = node;
        current_->prev = node;
        current_ = node;
        ++count_;
        return node;
    }

    // Frees the current node. The cursor moves to the new head when the head
    // went, to the new tail when the tail went, else to the predecessor.
    void DeleteCurrent() {
        Node* node = current_;
        if (!head_ || !node)
            return;
        if (node == head_) {
            head_ = current_ = node->next;
            if (head_)
                head_->prev = nullptr;
            else
                tail_ = nullptr;
        } else if (node == tail_) {
            tail_ = current_ = node->prev;
            tail_->next = nullptr;
        } else {
            node->prev->next = node->next;
            node->next->prev = node->prev;
            current_ = node->prev;
        }
        node->data.reset();
        delete node;
        --count_;
    }

    Node* GetCurrent() const { return current_; }
    void SetCurrent(Node* node) { current_ = node; }

    // Replaces the current node's item and hands the old one back to the caller.
    std::unique_ptr<T> SetCurrentData(std::unique_ptr<T> data) {
        if (!current_)
            return data;
        std::swap(current_->data, data);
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
        if (!current_ || !current_->prev)
            return nullptr;
        current_ = current_->prev;
        return current_->data.get();
    }
    void First() { current_ = head_; }
    void Last() { current_ = tail_; }

    Node* Head() const { return head_; }
    Node* Tail() const { return tail_; }

    // Drops every node and hands their items, head first, to the caller.
    std::vector<std::unique_ptr<T>> Forget() {
        std::vector<std::unique_ptr<T>> items;
        items.reserve(count_);
        Node* node = head_;
        while (node) {
            Node* next = node->next;
            items.push_back(std::move(node->data));
            delete node;
            node = next;
        }
        head_ = current_ = tail_ = nullptr;
        count_ = 0;
        return items;
    }

private:
    Node* head_ = nullptr;
    Node* current_ = nullptr;
    Node* tail_ = nullptr;
    std::size_t count_ = 0;
};
