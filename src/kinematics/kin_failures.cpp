/*
 * Keeps a process-wide tally of failures in three lock-free atomics, which any thread may update
 * or read.
 */
#include "kinematics/kin_failures.h"

#include <atomic>

namespace {

std::atomic<uint64_t> g_count{0};
std::atomic<const char*> g_lastText{nullptr};
std::atomic<int> g_lastJoint{0};

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "the cycle counts without a lock");

}  // namespace

void countKinFailure(int joint, const char* text)
{
    // The release increment comes last and pairs with the acquire load in kinFailureTally(): a
    // reader that sees this count sees this text and joint, or later ones.
    g_lastText.store(text, std::memory_order_relaxed);
    g_lastJoint.store(joint, std::memory_order_relaxed);
    g_count.fetch_add(1, std::memory_order_release);
}

KinFailureTally kinFailureTally()
{
    KinFailureTally t;
    t.count = g_count.load(std::memory_order_acquire);
    t.lastText = g_lastText.load(std::memory_order_relaxed);
    t.lastJoint = g_lastJoint.load(std::memory_order_relaxed);
    return t;
}
