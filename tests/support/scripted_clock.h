#pragma once

#include "state/delay_clock.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace lumivane::test {

// A clock that moves only when the test says: `advance` runs the work that falls due, in the
// order of its due time (work added on the way runs too when it falls due in the same stretch).
class ScriptedDelayClock : public DelayClock {
public:
    Ticket after(std::chrono::milliseconds delay, std::function<void()> work) override {
        const Ticket ticket = next_++;
        waiting_.push_back({now_ + delay, ticket, std::move(work)});
        return ticket;
    }

    void cancel(Ticket ticket) override {
        std::erase_if(waiting_, [ticket](const Entry& e) { return e.ticket == ticket; });
    }

    void advance(std::chrono::milliseconds by) {
        const auto until = now_ + by;
        for (;;) {
            auto due = std::min_element(waiting_.begin(), waiting_.end(),
                                        [](const Entry& a, const Entry& b) {
                                            return a.at != b.at ? a.at < b.at : a.ticket < b.ticket;
                                        });
            if (due == waiting_.end() || due->at > until)
                break;
            now_ = due->at;
            const std::function<void()> work = std::move(due->work);
            waiting_.erase(due);
            work();
        }
        now_ = until;
    }

    // Work waiting now, due or not.
    std::size_t waiting() const { return waiting_.size(); }

private:
    struct Entry {
        std::chrono::milliseconds at;
        Ticket ticket;
        std::function<void()> work;
    };
    std::vector<Entry> waiting_;
    std::chrono::milliseconds now_{0};
    Ticket next_ = 1;
};

} // namespace lumivane::test
