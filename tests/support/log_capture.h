#pragma once

#include <QString>
#include <QStringList>
#include <QtMessageHandler>

namespace lumivane::test {

// Collects every Qt log line while it lives, as "<category>: <message>", with the lumivane.*
// debug lines switched on as `--verbose` switches them on; the previous handler and the default
// rules come back when it ends. One at a time.
class LogCapture {
public:
    explicit LogCapture(bool verbose = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    // The lines of one category ("lumivane.api").
    QStringList linesOf(const QString& category) const;

private:
    QtMessageHandler previous_ = nullptr;
};

} // namespace lumivane::test
