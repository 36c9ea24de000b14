// InputOrder: keeps the user's keys and mouse buttons reaching the page in
// the order they were made. The web view hands keys and mouse events to its
// page through separate queues, each waiting on the page's acknowledgement,
// so on a busy machine a click overtakes keys still queued behind a slow
// page, and a key overtakes a click queued behind mouse moves. The host
// counts the key presses and the buttons it hands to the view; the page
// counts those it receives. A button (press or release) waits while the page
// has not received every key press handed before it, a key press while it
// has not received every button handed before it, and whatever input comes
// after a waiting event waits behind it, in order. Nothing waits while the
// page keeps up (typing alone or clicking alone never waits). A page that is
// slow but catching up is waited for; one whose counts stand still for
// `longest_hold_us` (it missed an event of its own, or is stuck) is not: the
// user's input goes on, and the count the page missed is forgiven from then on.
// The page may also count events it made up itself (a composition ends with
// a key press of its own): once its count goes past what was handed, the
// surplus is taken off from then on (the host asks whenever typing pauses).
//
// Plain bookkeeping on the host's main thread; `Event` is the caller's
// handle of a held event (copied in, handed back for replay, in order).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace corvina {

enum class InputKind { key_press, button, other };

template <typename Event>
class InputOrder {
public:
    explicit InputOrder(int64_t longest_hold_us) : m_longest_hold_us(longest_hold_us) {}

    // Whether an event of `kind` arriving now must be held: the page lags
    // behind the events of the other kind handed to it, or one is held already.
    bool must_hold(InputKind kind) const { return !m_held.empty() || behind(kind); }

    // An event handed on to the view as it came.
    void handed(InputKind kind) { count(kind); }

    // An event held back at `now_us`; replay() hands it back in its turn.
    void hold(InputKind kind, Event event, int64_t now_us) { m_held.push_back({kind, event, now_us}); }

    // The page's own counts of the key presses and buttons it received (what it said at `now_us`).
    void page_says(uint64_t keys, uint64_t buttons, int64_t now_us) {
        const uint64_t said[2] = {keys, buttons};
        for (int i = 0; i < 2; ++i) {
            if (said[i] != m_page[i]) m_progress_us = now_us;
            m_page[i] = said[i];
            // More than was handed: events the page made up itself (a composition's).
            if (m_page[i] + m_forgiven[i] > m_given[i] + m_made_up[i]) m_made_up[i] = m_page[i] + m_forgiven[i] - m_given[i];
            uint64_t received = m_page[i] + m_forgiven[i] - m_made_up[i];
            if (received > m_seen[i]) m_seen[i] = received;
        }
    }

    // The held events that may go now, oldest first, counted as handed on;
    // stops at the first one that must still wait.
    std::vector<Event> replay(int64_t now_us) {
        std::vector<Event> out;
        while (!m_held.empty()) {
            Held& front = m_held.front();
            if (behind(front.kind)) {
                if (now_us < deadline_us()) break;
                // The page missed events of its own: from now on they count as received.
                int other = index(front.kind) ^ 1;
                m_forgiven[other] = m_given[other] + m_made_up[other] - m_page[other];
                m_seen[other] = m_given[other];
                ++m_gave_up;
            }
            count(front.kind);
            out.push_back(front.event);
            m_held.pop_front();
        }
        return out;
    }

    // Whether the page has yet to receive some of what was handed to it.
    bool page_behind() const { return behind(InputKind::key_press) || behind(InputKind::button); }

    // How many times input went on without the page having caught up.
    uint64_t gave_up() const { return m_gave_up; }

    // Whether anything is held (the event at its front waits for the page).
    bool waiting() const { return !m_held.empty(); }

    // When the first held event gives up waiting, in the caller's clock: the
    // limit after it came or after the page last moved on, whichever is later.
    int64_t deadline_us() const {
        if (m_held.empty()) return 0;
        return (m_held.front().since_us > m_progress_us ? m_held.front().since_us : m_progress_us) + m_longest_hold_us;
    }

    // A new document counts from nought; what is held goes on at once.
    std::vector<Event> new_page() {
        std::vector<Event> out;
        for (Held& held : m_held) out.push_back(held.event);
        m_held.clear();
        for (int i = 0; i < 2; ++i) m_given[i] = m_seen[i] = m_page[i] = m_forgiven[i] = m_made_up[i] = 0;
        m_progress_us = 0;
        return out;
    }

private:
    struct Held {
        InputKind kind;
        Event event;
        int64_t since_us;
    };

    static int index(InputKind kind) { return kind == InputKind::key_press ? 0 : 1; }

    // A key waits for the buttons before it, a button for the keys.
    bool behind(InputKind kind) const {
        if (kind == InputKind::other) return false;
        int other = index(kind) ^ 1;
        return m_seen[other] < m_given[other];
    }

    void count(InputKind kind) {
        if (kind != InputKind::other) ++m_given[index(kind)];
    }

    int64_t m_longest_hold_us;
    int64_t m_progress_us = 0;  // when the page's counts last moved on
    uint64_t m_gave_up = 0;
    std::deque<Held> m_held;
    // By kind, key presses [0] and buttons [1]:
    uint64_t m_given[2] = {0, 0};     // handed to the view
    uint64_t m_seen[2] = {0, 0};      // of them, received by the page as far as known
    uint64_t m_page[2] = {0, 0};      // the page's own count
    uint64_t m_forgiven[2] = {0, 0};  // received by the view but never by the page, not waited for
    uint64_t m_made_up[2] = {0, 0};   // counted by the page but never handed (seen once it counted more than was handed)
};

}  // namespace corvina
