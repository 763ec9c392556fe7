#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace lumivane::test {

// Sets the process's local time zone (a POSIX TZ value such as "<+03>-3") for the life of this
// object and puts the machine's own back afterwards, so texts in local time read the same on
// every machine.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* own = std::getenv("TZ"))
            saved_ = own;
        set(zone);
    }
    ~TimeZone() {
        if (saved_) {
            set(saved_->c_str());
        } else {
            unsetenv("TZ");
            tzset();
        }
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

    // Moves to another zone; the machine's own still comes back at the end.
    void set(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

} // namespace lumivane::test
