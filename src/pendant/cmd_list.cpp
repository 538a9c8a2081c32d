#include "pendant/cmd_list.h"

#include <cstring>
#include <new>

CmdList::~CmdList()
{
    clear(RECV_LIST);
    clear(SEND_LIST);
}

int CmdList::push(int list, const char* bytes, int length, int command, bool atFront)
{
    if (!validList(list) || length < 0 || (bytes == nullptr && length > 0)) return 1;
    std::unique_ptr<CmdNode> node(new (std::nothrow) CmdNode);
    if (!node) return 1;
    node->data.reset(new (std::nothrow) char[length > 0 ? length : 1]);
    if (!node->data) return 1;
    if (length > 0) std::memcpy(node->data.get(), bytes, static_cast<size_t>(length));
    node->length = length;
    node->command = command;

    std::lock_guard<std::mutex> guard(lock);
    CmdNode* raw = node.release();
    if (count[list] == 0) {
        head[list] = raw;
        tail[list] = raw;
    } else if (atFront) {
        raw->next = head[list];
        head[list] = raw;
    } else {
        tail[list]->next = raw;
        tail[list] = raw;
    }
    ++count[list];
    return 0;
}

int CmdList::pop(int list)
{
    if (!validList(list)) return 1;
    CmdNode* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (count[list] == 0) return 0;
        old = head[list];
        head[list] = old->next;
        if (--count[list] == 0) tail[list] = nullptr;
    }
    delete old;
    return 0;
}

int CmdList::clear(int list)
{
    if (!validList(list)) return 1;
    while (size(list) > 0) pop(list);
    return 0;
}

CmdNode* CmdList::front(int list)
{
    if (!validList(list)) return nullptr;
    std::lock_guard<std::mutex> guard(lock);
    return head[list];
}

int CmdList::frontRun(int list, CmdNode** nodes, int max)
{
    if (!validList(list)) return 0;
    std::lock_guard<std::mutex> guard(lock);
    int n = 0;
    for (CmdNode* node = head[list]; node != nullptr && n < max; node = node->next) nodes[n++] = node;
    return n;
}

int CmdList::remove(int list, CmdNode* node)
{
    if (!validList(list)) return 1;
    {
        std::lock_guard<std::mutex> guard(lock);
        CmdNode* prev = nullptr;
        CmdNode* at = head[list];
        while (at != nullptr && at != node) {
            prev = at;
            at = at->next;
        }
        if (at == nullptr) return 1;
        (prev ? prev->next : head[list]) = at->next;
        if (tail[list] == at) tail[list] = prev;
        --count[list];
    }
    delete node;
    return 0;
}

int CmdList::size(int list)
{
    if (!validList(list)) return 0;
    std::lock_guard<std::mutex> guard(lock);
    return count[list];
}
