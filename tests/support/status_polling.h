#pragma once

#include "common/json.h"
#include "support/await.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

namespace lumivane::test {

// Asks with `ask` (a status call, as the app makes it) every 50 ms until the reply's "state" is
// `state` or `limit` has passed; the last reply.
inline Json replyUntilState(const std::function<Json()>& ask, const std::string& state,
                            std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    Json last;
    processUntil(
        [&] {
            last = ask();
            if (last.value("state", "") == state)
                return true;
            QTimer pause;
            pause.setSingleShot(true);
            pause.start(std::chrono::milliseconds(50));
            processUntil([&] { return !pause.isActive(); }, std::chrono::seconds(1));
            return false;
        },
        limit);
    return last;
}

} // namespace lumivane::test
