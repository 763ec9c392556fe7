#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

class QTimer;

namespace lumivane {

// Runs work later: after a delay, or (with no delay) once the event being handled now is done,
// which is after the frame being built. The app's clock is Qt's timers; tests move a scripted one
// forward by hand, so a wait of seconds takes no time and happens exactly when they say.
class DelayClock {
public:
    // Names one piece of waiting work; 0 names none.
    using Ticket = std::uint64_t;

    virtual ~DelayClock() = default;
    // Runs `work` once after `delay` unless the ticket is cancelled first.
    virtual Ticket after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    // Work that already ran, was cancelled or is 0 is left alone.
    virtual void cancel(Ticket ticket) = 0;
};

// One single-shot QTimer per piece of waiting work.
class QtDelayClock : public QObject, public DelayClock {
    Q_OBJECT

public:
    using QObject::QObject;
    ~QtDelayClock() override;

    Ticket after(std::chrono::milliseconds delay, std::function<void()> work) override;
    void cancel(Ticket ticket) override;

private:
    std::map<Ticket, QTimer*> timers_;
    Ticket next_ = 1;
};

} // namespace lumivane
