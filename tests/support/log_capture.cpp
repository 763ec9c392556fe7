/*
 * While a LogCapture lives, every Qt message is appended as "<category>: <message>" to one
 * process-wide list guarded by a mutex; the constructor clears the list and installs the handler,
 * and the destructor restores the previous handler and clears the filter rules.
 */
#include "support/log_capture.h"

#include "common/log.h"

#include <QLoggingCategory>
#include <QMutex>

namespace lumivane::test {
namespace {

QMutex captureLock;
QStringList captured;

// Runs on whichever thread logs, hence the lock; a message without a category is filed under
// "default".
void collect(QtMsgType, const QMessageLogContext& context, const QString& message) {
    const QMutexLocker locker(&captureLock);
    captured.append(QString::fromUtf8(context.category ? context.category : "default") +
                    QStringLiteral(": ") + message);
}

} // namespace

LogCapture::LogCapture(bool verbose) {
    {
        const QMutexLocker locker(&captureLock);
        captured.clear();
    }
    if (verbose)
        enableVerboseLogging();
    previous_ = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules(QString());
}

QStringList LogCapture::lines() const {
    const QMutexLocker locker(&captureLock);
    return captured;
}

// Matches the category plus ": ", so "lumivane.api" does not also pick up "lumivane.apiX".
QStringList LogCapture::linesOf(const QString& category) const {
    const QString prefix = category + QStringLiteral(": ");
    QStringList found;
    for (const QString& line : lines()) {
        if (line.startsWith(prefix))
            found.append(line);
    }
    return found;
}

} // namespace lumivane::test
