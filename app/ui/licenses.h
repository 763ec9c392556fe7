#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace lumivane {

// Licence notices shown on the about page, beside the toolkit's own. Texts are loaded only when
// somebody asks for them.
class Licenses {
public:
    struct Entry {
        QStringList packages;
        std::function<QString()> text;
    };

    void add(QStringList packages, std::function<QString()> text) {
        entries_.push_back({std::move(packages), std::move(text)});
    }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

} // namespace lumivane
