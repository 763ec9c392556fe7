#pragma once

#include "state/home_life.h"
#include "state/home_messages.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

namespace lumivane {

// The user's actions on the connection and the list, one at a time: a second one while one
// runs is dropped, and a failure becomes the error line.
class UserActions : public QObject {
    Q_OBJECT

public:
    UserActions(HomeMessages& messages, const HomeLife& life, QObject* parent = nullptr);

    bool busy() const { return busy_; }
    // Runs `action` unless another runs; the error line is cleared when it starts.
    QCoro::Task<void> guard(std::function<QCoro::Task<void>()> action);

Q_SIGNALS:
    // `busy` changed.
    void changed();
    // An action has finished and none runs: work that waits for a free hand may start.
    void idle();

private:
    HomeMessages& messages_;
    const HomeLife& life_;
    bool busy_ = false;
};

} // namespace lumivane
