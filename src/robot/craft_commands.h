#pragma once
// The pendant codes of the crafts: the only way a craft adds a code to the pendant's command
// channel. A craft library registers the handler of each code it answers from its
// registerHooks(), which main calls before start-up; the dispatcher runs a craft's handler
// for a code that none of its own command groups handles. A code that no craft registered is
// refused as unknown, exactly as without the craft, and a craft never takes over a code of
// the controller's own (the dispatcher refuses and logs such a registration).
//
// Filling happens single-threaded before start-up; afterwards the table is only read, lock-free.
#include <json/value.h>

#include <atomic>
#include <memory>

// What a craft's handler makes of a request; the dispatcher answers a refusal exactly as for
// its own handlers (one operator message with the code and the state).
enum class CraftCommandResult {
    OK,
    FORMAT_ERROR,  // the payload is not the request's format (no JSON object)
    PARAM_ERROR,  // a key is missing, of another type or out of range, or the operation failed
};

// The answer of a request that a craft finishes on a task of its own after its handler
// returned OK: replies and refusal reach the pendant as they would from the handler. Any thread.
class ICraftAnswer {
public:
    virtual ~ICraftAnswer() = default;
    virtual int code() const = 0;
    virtual void reply(int replyCode, const Json::Value& body) = 0;
    // The refusal the dispatcher sends for a handler's FORMAT_ERROR or PARAM_ERROR (OK: none).
    virtual void refuse(CraftCommandResult result) = 0;
};

// One request as a craft's handler sees it; valid during the handler's call only, on the
// dispatcher's task.
class ICraftRequest {
public:
    virtual ~ICraftRequest() = default;
    virtual int code() const = 0;
    // The payload as received, zero-terminated.
    virtual const char* payload() const = 0;
    virtual int payloadLength() const = 0;
    // The payload as a JSON object; null when it is none (the handler answers FORMAT_ERROR).
    virtual const Json::Value* json() = 0;
    // Queues the reply replyCode with body (an object; null sends an empty one).
    virtual void reply(int replyCode, const Json::Value& body) = 0;
    // Operator message of the message table for the robot (0: none).
    virtual void sendMsg(int messageCode, int robot) = 0;
    // The request's answer for later, or null where the caller cannot wait for one (the
    // handler then answers before it returns).
    virtual std::shared_ptr<ICraftAnswer> answerLater() { return nullptr; }
};

class ICraftCommand {
public:
    virtual ~ICraftCommand() = default;
    // An exception counts as PARAM_ERROR, as for the dispatcher's own handlers.
    virtual CraftCommandResult handle(ICraftRequest& request) = 0;
};

class CraftCommands {
public:
    static constexpr int MAX_COMMANDS = 256;

    static CraftCommands& get();

    // Before start-up. False, logged with the craft's name: a code outside 1..0xFFFF, no
    // handler, the table full, or the code already registered by a craft.
    bool add(int code, const char* craft, ICraftCommand* handler);
    // The handler of a code (and the craft's name); null when no craft registered it.
    ICraftCommand* find(int code, const char** craft = nullptr) const;
    // Entries in registration order, for the dispatcher's check of its own codes.
    int count() const { return m_count.load(std::memory_order_acquire); }
    int codeAt(int i) const { return m_entries[i].code; }
    const char* craftAt(int i) const { return m_entries[i].craft; }
    // Withdraws the registration of a code (the dispatcher refused it).
    void drop(int code);
    // Empties the table (tests).
    void clear();

private:
    CraftCommands() = default;
    struct Entry {
        int code = 0;
        const char* craft = "";
        std::atomic<ICraftCommand*> handler{nullptr};
    };
    Entry m_entries[MAX_COMMANDS];
    std::atomic<int> m_count{0};
};
