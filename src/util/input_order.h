// InputOrder: keeps a mouse button from reaching the page before the key
// presses made before it. The web view hands keys and mouse events to its
// page through separate queues, each waiting on the page's acknowledgement,
// so on a busy machine a click can overtake keys still queued behind a slow
// page. The host counts the key presses it hands to the view; the page
// counts the key presses it receives; a button (press or release) waits
// while the page has not received every key handed before it, and whatever
// input comes after a waiting button waits behind it, in order. Keys
// themselves never wait unless a button before them does. No button waits
// longer than `longest_hold_us`: a page that misses a key of its own (or is
// stuck) must not keep the user's clicks forever; after such a wait the
// count the page missed is forgiven from then on.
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

    // Whether an event of `kind` arriving now must be held: a button while
    // the page lags behind the keys handed to it, anything behind a held one.
    bool must_hold(InputKind kind) const { return !m_held.empty() || (kind == InputKind::button && behind()); }

    // An event handed on to the view as it came.
    void handed(InputKind kind) { count(kind); }

    // An event held back at `now_us`; replay() hands it back in its turn.
    void hold(InputKind kind, Event event, int64_t now_us) { m_held.push_back({kind, event, now_us}); }

    // The page's own count of the key presses it received (what it said last).
    void page_says(uint64_t received) {
        m_page = received;
        if (m_page + m_forgiven > m_seen) m_seen = m_page + m_forgiven;
    }

    // The held events that may go now, oldest first, counted as handed on;
    // stops at the first button that must still wait.
    std::vector<Event> replay(int64_t now_us) {
        std::vector<Event> out;
        while (!m_held.empty()) {
            Held& front = m_held.front();
            if (front.kind == InputKind::button && behind()) {
                if (now_us - front.since_us < m_longest_hold_us) break;
                // The page missed keys of its own: from now on they count as received.
                m_forgiven = m_given - m_page;
                m_seen = m_given;
            }
            count(front.kind);
            out.push_back(front.event);
            m_held.pop_front();
        }
        return out;
    }

    // Whether anything is held (a button at its front waits for the page).
    bool waiting() const { return !m_held.empty(); }

    // When the first held event gives up waiting, in the caller's clock.
    int64_t deadline_us() const { return m_held.empty() ? 0 : m_held.front().since_us + m_longest_hold_us; }

    // A new document counts from nought; what is held goes on at once.
    std::vector<Event> new_page() {
        std::vector<Event> out;
        for (Held& held : m_held) out.push_back(held.event);
        m_held.clear();
        m_given = m_seen = m_page = m_forgiven = 0;
        return out;
    }

    uint64_t handed_keys() const { return m_given; }

private:
    struct Held {
        InputKind kind;
        Event event;
        int64_t since_us;
    };

    bool behind() const { return m_seen < m_given; }

    void count(InputKind kind) {
        if (kind == InputKind::key_press) ++m_given;
    }

    int64_t m_longest_hold_us;
    std::deque<Held> m_held;
    uint64_t m_given = 0;     // key presses handed to the view
    uint64_t m_seen = 0;      // of them, received by the page as far as known
    uint64_t m_page = 0;      // the page's own count
    uint64_t m_forgiven = 0;  // presses the page never received and is not waited for
};

}  // namespace corvina
