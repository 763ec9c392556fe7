#pragma once

#include "state/home_life.h"

#include <QObject>

#include <optional>
#include <string>

namespace lumivane {

// The two lines at the top of the home list: the error line and the notice line. Every part of
// the home state writes here; `changed` fires only when a line's text changes.
class HomeMessages : public QObject {
    Q_OBJECT

public:
    explicit HomeMessages(const HomeLife& life, QObject* parent = nullptr);

    const std::optional<std::string>& errorText() const { return error_; }
    const std::optional<std::string>& noticeText() const { return notice_; }

    void setError(std::optional<std::string> text);
    void clearError() { setError(std::nullopt); }
    void setNotice(std::optional<std::string> text);
    // The same error again: the line is cleared and written anew, so the screen, which brings
    // a message into view only when it appears, shows it once more.
    void repeatError(const std::string& text);

Q_SIGNALS:
    void changed();

private:
    void announce();

    const HomeLife& life_;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
};

} // namespace lumivane
