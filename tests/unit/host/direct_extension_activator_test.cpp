/*
 * Tests DirectExtensionActivator, which installs a system extension bundle for an identifier and
 * reports the outcome to a completion or as an awaitable, and probes the installed state as
 * "enabled", "required" or "unknown". Most cases run it against FakeSystemExtensionManager, whose
 * scripts decide how each submitted request ends; the fixture registers a version 9 bundle first.
 * The tests pin that each completion runs exactly once with a HostError of one domain and code,
 * that only one request is pending at a time, that late answers to abandoned requests are ignored,
 * and how versions compare. One case activates for real through the Linux manager over a temporary
 * directory.
 */
#include "direct_extension_activator.h"

#include "platform/fake/fake_system_extensions.h"
#include "platform/linux/linux_system_extensions.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

namespace lumivane {
namespace {

using platform::ExtensionBundle;
using platform::ExtensionProperties;
using platform::FakeActivationScript;
using platform::FakeSystemExtensionManager;
using platform::SystemExtensionError;
using platform::SystemExtensionRequest;
using namespace std::chrono_literals;

// The identifier every bundle and request here uses; a bundle whose own identifier differs is
// rejected below.
const QString tunnelId = QStringLiteral("online.lumivane.lumivane.tunnel.system");

// The exact user-facing texts the activator must produce; whole strings are compared, so any
// change in wording fails the tests.
const std::string approvalMessage = "Разрешите Lumivane в открывшихся настройках macOS.";
const std::string notFoundMessage =
    "Не удалось найти VPN-расширение Lumivane. Установите актуальную версию приложения.";
const std::string newerMessage =
    "Установите актуальную версию Lumivane: расширение на этом Mac новее приложения.";
const std::string restartMessage =
    "Перезагрузите Mac, чтобы завершить установку расширения Lumivane.";
const std::string generalMessage =
    "macOS не удалось установить VPN-расширение Lumivane. Повторите подключение или установите "
    "актуальную версию приложения.";
const std::string cancelledMessage =
    "Установка VPN-расширения отменена. Подключитесь снова, чтобы повторить.";
const std::string authorisationMessage =
    "Разрешите сетевое расширение Lumivane в системных настройках macOS и подключитесь снова.";
const std::string locationMessage =
    "macOS не разрешила включить VPN из запущенной копии Lumivane. Полностью завершите приложение "
    "через меню Lumivane → «Выйти из приложения». В Finder нажмите Cmd+Shift+G, введите "
    "/Applications и откройте Lumivane оттуда. Если приложения там нет, перенесите его из DMG в "
    "эту папку.";

// A bundle with the test identifier, a non-empty usage description and the given version.
ExtensionBundle bundle(QString version = QStringLiteral("9")) {
    return {QStringLiteral("/opt/lumivane/Contents/Library/SystemExtensions/x.systemextension"),
            tunnelId, std::move(version), QStringLiteral("Туннель Lumivane"),
            QStringLiteral("/opt/lumivane/x")};
}

// What one completion received, and how often it was called.
struct Outcome {
    // Counted so a test can tell a missed completion from a repeated one.
    int calls = 0;
    std::optional<HostError> error;

    // The lambda captures this, so the Outcome must stay at one address for as long as the
    // activator may still call it.
    DirectExtensionActivator::Completion receiver() {
        return [this](std::optional<HostError> e) {
            ++calls;
            error = std::move(e);
        };
    }
    // Maps success to the word "success", so a case compares a single string either way.
    std::string message() const { return error ? error->description() : std::string("success"); }
};

class ActivatorTest : public ::testing::Test {
protected:
    ActivatorTest() { fake.addBundle(bundle()); }

    // Short limits for the first answer and for a probe answer, so the timeout cases end quickly.
    DirectExtensionActivator::Limits limits{200ms, 200ms};
    FakeSystemExtensionManager fake;
    // Declared after fake and limits, so both are constructed before it; members initialize in
    // declaration order.
    DirectExtensionActivator activator{fake, limits};

    // Starts an activation and lets the fake answer everything it will answer.
    Outcome activateAndSettle() {
        Outcome outcome;
        activator.activate(tunnelId, outcome.receiver());
        // Drains queued events so a scripted answer is delivered before the outcome is read.
        test::drainEvents();
        return outcome;
    }
};

struct EndCase {
    const char* name;
    FakeActivationScript script;
    std::string message;
};

// A script with only its end set; every other field keeps its default.
FakeActivationScript ending(FakeActivationScript::End end) {
    FakeActivationScript script;
    script.end = end;
    return script;
}

TEST_F(ActivatorTest, EveryEndOfTheRequestBecomesSuccessOrItsMessage) {
    // Same code 3 as the location case, but in a foreign domain, so it must fall to the general
    // message instead.
    FakeActivationScript foreign = FakeActivationScript::failingWith(3);
    foreign.error.domain = "SomeOtherDomain";
    // Codes 4 and 8 put the code into the text, 11 and 12 share one text, and every failure is
    // reported as LumivaneSetup code 71 whatever its source.
    const std::vector<EndCase> cases = {
        {"completed", ending(FakeActivationScript::End::completed), "success"},
        {"restart", ending(FakeActivationScript::End::completesAfterRestart), restartMessage},
        {"code 3", FakeActivationScript::failingWith(3), locationMessage},
        {"code 4", FakeActivationScript::failingWith(4),
         "macOS не удалось установить VPN-расширение Lumivane (код 4). Установите актуальную "
         "версию приложения."},
        {"code 8", FakeActivationScript::failingWith(8),
         "macOS не удалось установить VPN-расширение Lumivane (код 8). Установите актуальную "
         "версию приложения."},
        {"code 11", FakeActivationScript::failingWith(11), cancelledMessage},
        {"code 12", FakeActivationScript::failingWith(12), cancelledMessage},
        {"code 13", FakeActivationScript::failingWith(13), authorisationMessage},
        {"other domain, code 3", foreign, generalMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripting again replaces the previous case's script, so each iteration ends its own
        // request.
        fake.scriptActivation(tunnelId, c.script);
        const Outcome outcome = activateAndSettle();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.message(), c.message);
        if (outcome.error) {
            EXPECT_EQ(outcome.error->domain, "LumivaneSetup");
            EXPECT_EQ(outcome.error->code, 71);
        }
        // Every end, success or failure, frees the activator for the next request.
        EXPECT_FALSE(activator.isPending());
    }
}

TEST_F(ActivatorTest, ApprovalFailsTheCallAndRefusesNewOnesUntilTheRequestEnds) {
    FakeActivationScript script;
    // Approval is asked first and the request then never ends by itself, as while the user has not
    // decided.
    script.approvalFirst = true;
    script.end = FakeActivationScript::End::noAnswer;
    fake.scriptActivation(tunnelId, script);

    const Outcome first = activateAndSettle();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.message(), approvalMessage);
    // The call has already failed with the approval text, yet the request stays pending.
    EXPECT_TRUE(activator.isPending());

    // The user has not decided yet: a new connect is refused at once, without a request.
    const std::size_t submitted = fake.requests().size();
    Outcome second;
    activator.activate(tunnelId, second.receiver());
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.message(), approvalMessage);
    EXPECT_EQ(fake.requests().size(), submitted);

    // Waiting for the user has no time limit of its own.
    test::processUntil([] { return false; }, limits.firstAnswer * 2);
    EXPECT_TRUE(activator.isPending());

    // The user approves: the end reaches no completion (the first call already failed), and
    // the next connect goes through.
    fake.reportFinished(*fake.requests().back(), platform::ActivationOutcome::completed);
    EXPECT_EQ(first.calls, 1);
    EXPECT_FALSE(activator.isPending());
    // After the approved request ends, a fresh activation runs and succeeds with the default
    // script.
    EXPECT_EQ(activateAndSettle().message(), "success");
}

struct ReplacementCase {
    const char* installed;
    const char* bundled;
    bool replaced;
};

TEST_F(ActivatorTest, InstalledVersionIsReplacedUnlessItIsNewerAsANumber) {
    // Versions compare by digit runs as numbers, so "1.10" is newer than "1.9" and "2" newer than
    // "1.9"; an equal version is replaced anyway.
    const std::vector<ReplacementCase> cases = {
        {"10", "9", false},     {"9", "10", true},   {"9", "9", true},
        {"1.10", "1.9", false}, {"2", "1.9", false}, {"1.9", "1.10", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " installed, " + c.bundled + " bundled");
        // Each case adds a bundle with its version and overwrites the installed record left by the
        // previous case.
        fake.addBundle(bundle(QString::fromLatin1(c.bundled)));
        fake.setInstalled({tunnelId, QString::fromLatin1(c.installed), true, false, false});

        const Outcome outcome = activateAndSettle();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.message(), c.replaced ? std::string("success") : newerMessage);
        // When the installed version is newer it stays untouched.
        EXPECT_EQ(fake.installed(tunnelId)->bundleVersion,
                  QString::fromLatin1(c.replaced ? c.bundled : c.installed));
        EXPECT_FALSE(activator.isPending());
    }
}

TEST_F(ActivatorTest, BrokenBundleFailsWithoutAnyRequest) {
    // Each broken bundle differs from a valid one in a single field.
    ExtensionBundle otherIdentifier = bundle();
    otherIdentifier.identifier = QStringLiteral("online.lumivane.other");
    ExtensionBundle noDescription = bundle();
    noDescription.usageDescription.clear();

    struct Case {
        const char* name;
        std::function<std::optional<ExtensionBundle>(const QString&)> lookup;
    };
    const std::vector<Case> cases = {
        {"missing", [](const QString&) { return std::optional<ExtensionBundle>(); }},
        {"other identifier", [&](const QString&) { return std::optional(otherIdentifier); }},
        {"no usage description", [&](const QString&) { return std::optional(noDescription); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int submitted = 0;
        // Built from a submit function and a lookup instead of a manager, so submissions can be
        // counted directly.
        DirectExtensionActivator broken(
            [&submitted](std::shared_ptr<SystemExtensionRequest>) { ++submitted; }, c.lookup);
        Outcome outcome;
        broken.activate(tunnelId, outcome.receiver());
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.message(), notFoundMessage);
        // All three defects share the not-found text and fail before any request is submitted.
        EXPECT_EQ(submitted, 0);
        EXPECT_FALSE(broken.isPending());
    }
}

TEST_F(ActivatorTest, RequestWithoutAnyAnswerFailsAfterItsLimitAndFreesTheNextOne) {
    // With no answer at all, the 200 ms first-answer limit must fail the call with the general
    // text.
    fake.scriptActivation(tunnelId, ending(FakeActivationScript::End::noAnswer));
    Outcome silent;
    activator.activate(tunnelId, silent.receiver());
    ASSERT_TRUE(test::processUntil([&] { return silent.calls > 0; }, 5s));
    EXPECT_EQ(silent.message(), generalMessage);
    EXPECT_FALSE(activator.isPending());

    // A late end of the abandoned request completes nothing, and does not end the new one.
    fake.setManualAnswers(true);
    const auto abandoned = fake.requests().back();
    Outcome next;
    activator.activate(tunnelId, next.receiver());
    // Reported after the new request was submitted, so the activator has to tell requests apart
    // instead of acting on whatever report comes next.
    fake.reportFinished(*abandoned, platform::ActivationOutcome::completed);
    fake.reportFailure(*abandoned, {platform::systemExtensionErrorDomain, 13, {}});
    EXPECT_EQ(silent.calls, 1);
    EXPECT_EQ(next.calls, 0);
    EXPECT_TRUE(activator.isPending());

    // Only the current request's own failure completes the new call.
    fake.reportFailure(*fake.requests().back(), {platform::systemExtensionErrorDomain, 12, {}});
    EXPECT_EQ(next.calls, 1);
    EXPECT_EQ(next.message(), cancelledMessage);
}

TEST_F(ActivatorTest, AwaitedActivationThrowsTheActivationError) {
    // The awaitable overload succeeds with the default script.
    EXPECT_NO_THROW(test::await(activator.activate(tunnelId)));

    fake.scriptActivation(tunnelId, FakeActivationScript::failingWith(13));
    try {
        test::await(activator.activate(tunnelId));
        // Reached only when no exception was thrown.
        FAIL() << "the activation succeeded";
    } catch (const HostError& e) {
        EXPECT_EQ(e.domain, "LumivaneSetup");
        EXPECT_EQ(e.code, 71);
        EXPECT_EQ(e.description(), authorisationMessage);
    }
}

TEST_F(ActivatorTest, AwaitedActivationEndsWhenTheActivatorGoesAway) {
    fake.setManualAnswers(true);
    // A separate activator on the same fake, so destroying it leaves the fixture's activator
    // intact.
    auto doomed = std::make_unique<DirectExtensionActivator>(fake, limits);
    auto task = doomed->activate(tunnelId);
    // An activation and a probe are both in flight, hence two requests.
    auto probing = doomed->probe(tunnelId);
    ASSERT_EQ(fake.requests().size(), 2u);
    doomed.reset();
    // Answers to the requests of the destroyed activator reach nobody.
    fake.reportFinished(*fake.requests().front(), platform::ActivationOutcome::completed);
    // Neither awaitable hangs: the activation throws and the probe settles to "unknown", each
    // within 2 s.
    EXPECT_THROW(test::await(std::move(task), 2s), HostError);
    EXPECT_EQ(test::await(std::move(probing), 2s), QStringLiteral("unknown"));
}

TEST_F(ActivatorTest, ProbeAnswersFromTheReportedInstallations) {
    struct Case {
        const char* name;
        std::function<void(const SystemExtensionRequest&)> answer;
        QString state;
    };
    // Makes an answer that reports the given installations to a request.
    auto properties = [this](std::vector<ExtensionProperties> installations) {
        return [this, installations](const SystemExtensionRequest& r) {
            fake.reportProperties(r, installations);
        };
    };
    // Three installations of the same version that differ only in their three flags; the expected
    // states below show which combination counts as enabled.
    const ExtensionProperties enabled{tunnelId, QStringLiteral("9"), true, false, false};
    const ExtensionProperties leaving{tunnelId, QStringLiteral("9"), true, false, true};
    const ExtensionProperties waiting{tunnelId, QStringLiteral("9"), false, true, false};
    // An enabled installation, even among others, gives "enabled"; none, leaving, waiting or a
    // system-domain code 4 give "required"; any other failure or a plain finish gives "unknown".
    const std::vector<Case> cases = {
        {"enabled", properties({enabled}), QStringLiteral("enabled")},
        {"enabled among others", properties({waiting, enabled}), QStringLiteral("enabled")},
        {"being uninstalled", properties({leaving}), QStringLiteral("required")},
        {"awaiting approval", properties({waiting}), QStringLiteral("required")},
        {"none", properties({}), QStringLiteral("required")},
        {"not found",
         [this](const SystemExtensionRequest& r) {
             fake.reportFailure(r, {platform::systemExtensionErrorDomain, 4, {}});
         },
         QStringLiteral("required")},
        {"code 4 of another domain",
         [this](const SystemExtensionRequest& r) {
             fake.reportFailure(r, {"Other", 4, {}});
         },
         QStringLiteral("unknown")},
        {"other failure",
         [this](const SystemExtensionRequest& r) {
             fake.reportFailure(r, {platform::systemExtensionErrorDomain, 1, {}});
         },
         QStringLiteral("unknown")},
        {"finished",
         [this](const SystemExtensionRequest& r) {
             fake.reportFinished(r, platform::ActivationOutcome::completed);
         },
         QStringLiteral("unknown")},
    };
    // Manual answers let each case answer its own properties request.
    fake.setManualAnswers(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QString> answers;
        activator.probe(tunnelId, [&answers](QString state) { answers.push_back(state); });
        const auto request = fake.requests().back();
        EXPECT_EQ(request->kind(), SystemExtensionRequest::Kind::properties);
        c.answer(*request);
        // A second answer to the same request, and the time limit, change nothing.
        fake.reportProperties(*request, {enabled});
        test::processUntil([] { return false; }, limits.probeAnswer + 100ms);
        EXPECT_EQ(answers, std::vector<QString>{c.state});
        EXPECT_FALSE(activator.isPending());
    }
}

TEST_F(ActivatorTest, UnansweredProbeIsUnknownAfterItsLimit) {
    // Properties requests go unanswered, so only the probe limit can end the probe.
    fake.setPropertiesUnanswered(true);
    std::vector<QString> answers;
    activator.probe(tunnelId, [&answers](QString state) { answers.push_back(state); });
    test::drainEvents();
    // Nothing is reported before the limit has passed.
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(test::processUntil([&] { return !answers.empty(); }, 5s));
    EXPECT_EQ(answers, std::vector<QString>{QStringLiteral("unknown")});

    // Answered by the fake system: an installed extension is enabled.
    fake.setPropertiesUnanswered(false);
    fake.setInstalled({tunnelId, QStringLiteral("9"), true, false, false});
    // With answers back on, the installed enabled extension reads as "enabled".
    EXPECT_EQ(test::await(activator.probe(tunnelId)), QStringLiteral("enabled"));
}

// On Linux the installed bundle is what runs: the record a newer package left behind never
// stands in the way of a connect once an older package has replaced it.
TEST(LinuxActivation, OlderPackageInstalledOverANewerOneStillActivates) {
    // A temporary root holding a bundle directory with an executable script and an Info.json that
    // is rewritten for each version.
    QTemporaryDir root;
    const QString bundleDir = root.filePath(QStringLiteral("Contents/Library/SystemExtensions/") +
                                            tunnelId + QStringLiteral(".systemextension"));
    ASSERT_TRUE(QDir().mkpath(bundleDir));
    QFile program(bundleDir + QStringLiteral("/tunnel"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.close();
    program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ExeOwner);
    const auto install = [&](const char* version) {
        QFile info(bundleDir + QStringLiteral("/Info.json"));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly | QIODevice::Truncate));
        info.write(QByteArray(R"({"CFBundleIdentifier": ")") + tunnelId.toUtf8() +
                   R"(", "CFBundleVersion": ")" + version +
                   R"(", "NSSystemExtensionUsageDescription": "Туннель",
                         "CFBundleExecutable": "tunnel"})");
    };
    // The second path is the manager's record of activations, kept in the temporary root so runs
    // never share it.
    platform::LinuxSystemExtensionManager manager(
        root.path(), root.filePath(QStringLiteral("data/system-extensions.json")));
    DirectExtensionActivator activator(manager);

    // 10, then the older 9, then 11: the downgrade still activates and the manager reports each
    // installed version, unlike the newer-version refusal against the fake.
    for (const char* version : {"10", "9", "11"}) {
        SCOPED_TRACE(version);
        install(version);
        EXPECT_NO_THROW(test::await(activator.activate(tunnelId)));
        EXPECT_EQ(manager.activatedVersion(tunnelId), QString::fromLatin1(version));
    }
}

TEST(ExtensionVersionOrder, ComparesDigitRunsAsNumbers) {
    struct Case {
        const char* left;
        const char* right;
        int order;
    };
    // Digit runs compare by value, so "007" equals "7" and runs longer than 64 bits still order
    // correctly; a shorter version with the same start sorts first, and other characters compare
    // one by one.
    const std::vector<Case> cases = {
        {"10", "9", 1},       {"9", "10", -1},
        {"9", "9", 0},        {"1.10", "1.9", 1},
        {"1.0", "1.0.1", -1}, {"007", "7", 0},
        {"2", "10", -1},      {"", "1", -1},
        {"1.2a", "1.2b", -1}, {"100000000000000000001", "99999999999999999999", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        EXPECT_EQ(DirectExtensionActivator::compareVersions(QString::fromLatin1(c.left),
                                                            QString::fromLatin1(c.right)),
                  c.order);
        // Each case is checked both ways, so swapping the arguments must negate the result.
        EXPECT_EQ(DirectExtensionActivator::compareVersions(QString::fromLatin1(c.right),
                                                            QString::fromLatin1(c.left)),
                  -c.order);
    }
}

} // namespace
} // namespace lumivane
