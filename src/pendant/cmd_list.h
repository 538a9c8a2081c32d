#pragma once
// A channel's two frame queues under one lock: list 0 receives (frame data only), list 1
// sends (whole encoded frames). Any thread pushes; each list has one reader, which looks at
// the front node, uses it and pops it.
#include <memory>
#include <mutex>

struct CmdNode {
    CmdNode* next = nullptr;
    std::unique_ptr<char[]> data;  // the node's own copy of the queued bytes
    int length = 0;
    int command = 0;
};

class CmdList {
public:
    static constexpr int RECV_LIST = 0;
    static constexpr int SEND_LIST = 1;

    CmdList() = default;
    ~CmdList();
    CmdList(const CmdList&) = delete;
    CmdList& operator=(const CmdList&) = delete;

    // Queues a copy of length bytes. 0, or 1 for a list number above 1, a negative length,
    // null bytes with a length, or a failed allocation (nothing queued).
    int push(int list, const char* bytes, int length, int command, bool atFront);
    // Frees the front node; 1 for a list number above 1, else 0 (also on an empty list).
    int pop(int list);
    // Pops until empty; 0 (1 for a list number above 1).
    int clear(int list);

    // The front node, left on the list; valid until its reader pops it. Null when empty.
    CmdNode* front(int list);
    // Up to max nodes from the front into nodes, left on the list; their count.
    int frontRun(int list, CmdNode** nodes, int max);
    // Frees node wherever it is now (a frame pushed at the front may have come before it);
    // 0, or 1 when it is not on the list.
    int remove(int list, CmdNode* node);
    int size(int list);

private:
    static bool validList(int list) { return list == RECV_LIST || list == SEND_LIST; }

    CmdNode* head[2] = {nullptr, nullptr};
    CmdNode* tail[2] = {nullptr, nullptr};
    int count[2] = {0, 0};
    std::mutex lock;
};
