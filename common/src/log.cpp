/*
 * Defines the program's logging categories and a switch for their debug output, and prepares text
 * and exceptions for logs by masking links, ids and long tokens that contain digits. logSwallowed
 * ties these together: only when debug output for the category is on, it renders a caught
 * exception through loggedFailure, which masks the text with maskedForLog.
 */
#include "common/log.h"

#include <QRegularExpression>

namespace lumivane {

// Each category starts at info level, so its debug messages stay off until enableVerboseLogging
// adds a rule for every lumivane category.
Q_LOGGING_CATEGORY(logTunnel, "lumivane.tunnel", QtInfoMsg)
Q_LOGGING_CATEGORY(logChannel, "lumivane.channel", QtInfoMsg)
Q_LOGGING_CATEGORY(logApi, "lumivane.api", QtInfoMsg)
Q_LOGGING_CATEGORY(logStore, "lumivane.store", QtInfoMsg)
Q_LOGGING_CATEGORY(logUi, "lumivane.ui", QtInfoMsg)

void enableVerboseLogging() {
    QLoggingCategory::setFilterRules(QStringLiteral("lumivane.*.debug=true"));
}

QString maskedForLog(const QString& text) {
    // Links: any "scheme://…", up to the next space or quote.
    static const QRegularExpression link(
        QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]*)"));
    static const QRegularExpression uuid(QStringLiteral(
        R"([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})"));
    // A run of 20 or more key-like characters, with optional '=' padding.
    static const QRegularExpression token(QStringLiteral(R"([A-Za-z0-9_\-+/.~]{20,}=*)"));
    QString masked = text;
    // Links are replaced first, so any id or token inside a link goes with the link.
    masked.replace(link, QStringLiteral("<link>"));
    masked.replace(uuid, QStringLiteral("<id>"));
    QString result;
    qsizetype from = 0;
    auto matches = token.globalMatch(masked);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const QString run = match.captured();
        // Runs with no digit are taken as long words or paths and left as they are. They still
        // reach the output because copying resumes from `from`, the end of the last masked run.
        // For example, "key abcdefghij0123456789xyz" becomes "key <secret>".
        bool hasDigit = false;
        for (const QChar c : run)
            hasDigit = hasDigit || c.isDigit();
        if (!hasDigit)
            continue;
        result += QStringView(masked).mid(from, match.capturedStart() - from);
        result += QStringLiteral("<secret>");
        from = match.capturedEnd();
    }
    result += QStringView(masked).mid(from);
    return result;
}

QString loggedFailure(const std::exception_ptr& failure) {
    if (!failure)
        return QStringLiteral("no failure");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return maskedForLog(QString::fromUtf8(e.what()));
    } catch (...) {
    }
    return QStringLiteral("unknown failure");
}

void logSwallowed(const QLoggingCategory& category, const char* action,
                  const std::exception_ptr& failure) {
    // The check comes first, so the rethrow and the regex masking are skipped when debug output is
    // off.
    if (category.isDebugEnabled())
        QMessageLogger().debug(category).noquote() << action << "failed:" << loggedFailure(failure);
}

} // namespace lumivane
