/*
 * Holds the error and notice lines and emits changed after each real change, but only while the
 * home screen is mounted.
 */
#include "state/home_messages.h"

namespace lumivane {

HomeMessages::HomeMessages(const HomeLife& life, QObject* parent) : QObject(parent), life_(life) {}

void HomeMessages::setError(std::optional<std::string> text) {
    if (error_ == text)
        return;
    error_ = std::move(text);
    announce();
}

void HomeMessages::setNotice(std::optional<std::string> text) {
    if (notice_ == text)
        return;
    notice_ = std::move(text);
    announce();
}

void HomeMessages::repeatError(const std::string& text) {
    // An announced empty line comes first, so the view sees the same text appear again.
    if (error_) {
        error_.reset();
        announce();
    }
    error_ = text;
    announce();
}

void HomeMessages::announce() {
    if (life_.mounted)
        Q_EMIT changed();
}

} // namespace lumivane
