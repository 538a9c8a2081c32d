#pragma once
// What one peer link does about a fault that repeats (a flood of bad frames, a peer that keeps
// closing): the first fault of an episode is logged in full and told to the pendant by the
// caller; the later ones are only counted, and one line a second at most sums them up, for
// each kind on its own. The episode ends when the link works again; one that starts within a
// second of the kind's last line is only counted, so faults and recoveries in turn still give
// a line a second (and the first of a new episode, once a second at most).
//
// A kind may carry a value (a neighbour's signal that keeps changing is counted as faults of
// it): its summaries then end with the last value, and the link's timer makes sure that the
// last of a burst is told.
//
// And the wait before a reconnect: doubling while links fail or drop at once, back to the
// first step after a link that held.
//
// Both read the installed clock (os::monotonicMs), so tests drive them with a VirtualClock.
#include <cstdint>
#include <mutex>
#include <string>

class LinkFaults {
public:
    static constexpr int KINDS = 8;
    static constexpr int64_t SUMMARY_MS = 1000;

    // tag: the log tag of the summaries; link: the link's name in them ("press link 1 client").
    LinkFaults(const char* tag, std::string link);

    // One fault of a kind (0 .. KINDS-1); what names it in the summaries (a string literal).
    // True when it starts an episode: the caller logs it in its own words and tells the
    // pendant. Otherwise it is counted, and a summary line is written when the last line of
    // this kind is a second old.
    bool fault(int kind, const char* what);
    // The same for a kind whose faults carry a value: its summaries give the last one.
    bool fault(int kind, const char* what, long value);
    // For the link's periodic timer: a count whose kind's last line is a second old is summed
    // up now rather than at the next fault, so that a burst that stops is told to its end; an
    // episode with nothing counted since such a line ends, so that the next fault is told in
    // full again.
    void tick();
    // The link works again (a good frame, a new connection): each open episode ends, with a
    // last line for what was counted since its previous line.
    void recovered();
    void recovered(int kind);

    // Faults of the kind's open episode (0 when none is open); lines it logged itself.
    long episodeCount(int kind) const;
    long summaryLines() const;

private:
    struct Kind {
        bool open = false;
        const char* what = "";
        long total = 0;  // in the episode
        long unlogged = 0;  // since its last line
        bool lined = false;  // a line of this kind was written
        int64_t lastLineMs = 0;
        bool valued = false;  // the faults carry a value
        long last = 0;  // the last of them
    };
    bool faultLocked(Kind& k, const char* what, int64_t now, const long* value);
    void closeLocked(Kind& k, int64_t now);
    void summaryLocked(Kind& k, int64_t now, bool ending);

    const char* m_tag;
    const std::string m_link;
    mutable std::mutex m_lock;
    Kind m_kinds[KINDS];
    long m_summaryLines = 0;
};

class ReconnectBackoff {
public:
    // Waits from firstMs doubling up to maxMs; a link up for heldMs or more starts them again.
    explicit ReconnectBackoff(int firstMs = 100, int maxMs = 3200, int heldMs = 2000);

    // The wait before the next attempt; the one after it doubles.
    int nextWaitMs();
    // A link came up / ended; true when it had held (heldMs or more), which resets the waits.
    void connected();
    bool dropped();
    // Back to the first wait (new settings, a link opened on request).
    void reset();

private:
    const int m_firstMs;
    const int m_maxMs;
    const int m_heldMs;
    std::mutex m_lock;
    int m_nextMs;
    int64_t m_upSinceMs = -1;
};
