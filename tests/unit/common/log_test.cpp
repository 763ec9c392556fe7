/*
 * Checks log masking and the helpers that log swallowed failures. maskedForLog must replace links,
 * identifiers and token-like strings with placeholders while leaving ordinary words and error
 * names alone. loggedFailure must give the masked text of an exception, or a fixed phrase for
 * anything else. logSwallowed must write one masked debug line in the given category, and only
 * when debug output is on.
 */
#include "common/errors.h"
#include "common/log.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

TEST(LogMaskTest, LinksIdsAndTokensAreMaskedAndPlainWordsKept) {
    struct Case {
        const char* text;
        const char* masked;
    };
    // A whole link is replaced, including its query and fragment, but a closing quote stays
    // outside the placeholder; a bare host name, an error name or a long camel-case word is not
    // treated as secret.
    const Case cases[] = {
        // A transport message quoting the address it failed on.
        {"Error transferring https://lumivane.online/sub/0f8fad5b-d9cb-469f-a165-70867728950e"
         "?format=json - server replied: Service Unavailable",
         "Error transferring <link> - server replied: Service Unavailable"},
        {"open lumivane://connect/0f8fad5b-d9cb-469f-a165-70867728950e now", "open <link> now"},
        {"vless://b831381d-6324-4d53-ad4f-8cda48b30811@a.example:443?security=tls#a", "<link>"},
        {"link \"https://a.example/s?t=1\" refused", "link \"<link>\" refused"},
        {"unknown id 0F8FAD5B-D9CB-469F-A165-70867728950E", "unknown id <id>"},
        {"token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0 rejected",
         "token <secret> rejected"},
        {"ked=PpJgOxKeEdQaGjBhHqMeYpXkUu5490228556+/=", "key=<secret>"},
        // Nothing to hide: kept as it is.
        {"Не удалось загрузить подписку Lumivane. Повторите попытку.",
         "Не удалось загрузить подписку Lumivane. Повторите попытку."},
        {"Host provider.example not found", "Host provider.example not found"},
        {"not implemented: measureLatency", "not implemented: measureLatency"},
        {"ProtocolInvalidOperationError", "ProtocolInvalidOperationError"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(maskedForLog(QString::fromUtf8(c.text)).toStdString(), c.masked) << c.text;
    }
}

TEST(LogMaskTest, FailureTextComesFromWhatOrSaysUnknown) {
    EXPECT_EQ(loggedFailure(
                  std::make_exception_ptr(NetworkError("Host https://a.example/sub/abc not found")))
                  .toStdString(),
              "Host <link> not found");
    // A thrown value that is not an exception has no text to show.
    EXPECT_EQ(loggedFailure(std::make_exception_ptr(42)).toStdString(), "unknown failure");
}

TEST(LogSwallowedTest, OneDebugLineInItsCategoryOnlyWhenVerbose) {
    const auto failure = std::make_exception_ptr(
        ApiError("Не удалось загрузить подписку https://lumivane.online/sub/x1y2z3", 503));
    {
        // LogCapture(false) leaves debug output of the category off, as the next check confirms,
        // so the call must write nothing.
        test::LogCapture quiet(false);
        EXPECT_FALSE(logApi().isDebugEnabled());
        logSwallowed(logApi(), "refreshing a subscription", failure);
        EXPECT_TRUE(quiet.lines().isEmpty()) << quiet.lines().join('\n').toStdString();
    }
    test::LogCapture verbose;
    logSwallowed(logApi(), "refreshing a subscription", failure);
    // The line is the category, then the action followed by "failed", then the masked text of the
    // failure; the status code 503 does not appear in it.
    EXPECT_EQ(verbose.lines(),
              QStringList{QStringLiteral("lumivane.api: refreshing a subscription failed: Не "
                                         "удалось загрузить подписку <link>")});
}

} // namespace
} // namespace lumivane
