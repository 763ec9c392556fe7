#pragma once

#include "common/async.h"
#include "state/home_presenter.h"

#include <deque>

namespace lumivane::test {

// Answers the home state's dialogs from a script, or holds them open until answered.
class ScriptedPresenter : public HomePresenter {
public:
    QCoro::Task<bool> showDataDisclosure() override {
        ++disclosuresShown;
        if (!held) {
            const bool answer = disclosureAnswer;
            co_return answer;
        }
        Completer<bool> pending;
        open.push_back(pending);
        co_return co_await pending;
    }

    // Answers the oldest dialog that is held open.
    void answer(bool accepted) {
        if (open.empty())
            return;
        Completer<bool> first = open.front();
        open.pop_front();
        first.complete(accepted);
    }

    bool disclosureAnswer = false;
    bool held = false;
    int disclosuresShown = 0;
    std::deque<Completer<bool>> open;
};

} // namespace lumivane::test
