/*
 * Checks the Linux system-extension pieces. readExtensionBundle loads an extension's Info.json and
 * executable from a bundle folder, and rejects bundles that do not load and identifiers that leave
 * the extensions folder. LinuxSystemExtensionManager answers property and activation requests and
 * keeps the activated version of each extension in a state file. Requests go to submitRequest with
 * a RecordingDelegate, and every answer must come later from the event loop, never inside the
 * submitting call. A different bundle version goes to the delegate's decideReplacement, and a
 * cancelled replacement leaves the recorded version as it was.
 */
#include "platform/linux/linux_system_extensions.h"

#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace lumivane::platform {
namespace {

const QString tunnelId = QStringLiteral("online.lumivane.lumivane.tunnel.system");

// Records every answer of the extension system, and decides replacements as told.
class RecordingDelegate : public SystemExtensionRequestDelegate {
public:
    // The answer given to every replacement question; replace unless a test sets it otherwise.
    ReplacementDecision decision = ReplacementDecision::replace;
    // One pair per question, in the order asked: the installed properties first, then the offered
    // ones.
    std::vector<std::pair<ExtensionProperties, ExtensionProperties>> replacements;
    std::optional<ActivationOutcome> outcome;
    std::optional<SystemExtensionError> error;
    std::optional<std::vector<ExtensionProperties>> properties;
    // Counts every callback except decideReplacement, so waiting on it ends at an answer and not
    // at the replacement question, which comes before the answer.
    int answers = 0;

    ReplacementDecision decideReplacement(const SystemExtensionRequest&,
                                          const ExtensionProperties& installed,
                                          const ExtensionProperties& replacement) override {
        replacements.emplace_back(installed, replacement);
        return decision;
    }
    void needsApproval(const SystemExtensionRequest&) override { ++answers; }
    void finished(const SystemExtensionRequest&, ActivationOutcome o) override {
        ++answers;
        outcome = o;
    }
    void failed(const SystemExtensionRequest&, const SystemExtensionError& e) override {
        ++answers;
        error = e;
    }
    void foundProperties(const SystemExtensionRequest&,
                         const std::vector<ExtensionProperties>& p) override {
        ++answers;
        properties = p;
    }
};

class LinuxExtensionsTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    // root is declared first, so filePath runs on a ready temporary folder. The data folder does
    // not exist yet, so the manager must create it when it records an activation.
    QString stateFile = root.filePath(QStringLiteral("data/system-extensions.json"));

    // Bundles sit under Contents/Library/SystemExtensions in the root, named by identifier with
    // the .systemextension ending.
    QString bundleDir(const QString& identifier) const {
        return root.filePath(QStringLiteral("Contents/Library/SystemExtensions/") + identifier +
                             QStringLiteral(".systemextension"));
    }

    // Writes a bundle with `info` as its information file and an executable "tunnel".
    void writeBundle(const QString& identifier, const QByteArray& info,
                     bool withExecutable = true) {
        const QString dir = bundleDir(identifier);
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile file(dir + QStringLiteral("/Info.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(info);
        // The program file gets owner read, write and execute only; with withExecutable false the
        // bundle has no program file at all.
        if (withExecutable) {
            QFile program(dir + QStringLiteral("/tunnel"));
            ASSERT_TRUE(program.open(QIODevice::WriteOnly));
            program.write("#!/bin/sh\n");
            program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner);
        }
    }

    // Builds a complete, valid information file for tunnelId in which only the version changes.
    // The non-ASCII usage description checks that text comes back unchanged.
    static QByteArray info(const QString& version) {
        return QJsonDocument(QJsonObject{
                                 {QStringLiteral("CFBundleIdentifier"), tunnelId},
                                 {QStringLiteral("CFBundleVersion"), version},
                                 {QStringLiteral("NSSystemExtensionUsageDescription"),
                                  QStringLiteral("Туннель")},
                                 {QStringLiteral("CFBundleExecutable"), QStringLiteral("tunnel")},
                             })
            .toJson();
    }

    // Submits a request and waits for its answer.
    std::shared_ptr<RecordingDelegate> submit(LinuxSystemExtensionManager& manager,
                                              std::shared_ptr<SystemExtensionRequest> request) {
        auto delegate = std::make_shared<RecordingDelegate>();
        request->setDelegate(delegate);
        manager.submitRequest(request);
        // A count of zero here shows the answer was not given inside submitRequest.
        EXPECT_EQ(delegate->answers, 0) << "answered inside the submitting call";
        // processUntil must report that an answer arrived; otherwise the returned delegate holds
        // no answer.
        EXPECT_TRUE(test::processUntil([&] { return delegate->answers > 0; }));
        return delegate;
    }
};

TEST_F(LinuxExtensionsTest, ReadsTheBundleInformationFile) {
    writeBundle(tunnelId, info(QStringLiteral("12")));
    // Only the root and the identifier are passed; the bundle folder is found from them.
    const auto bundle = readExtensionBundle(root.path(), tunnelId);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->identifier, tunnelId);
    EXPECT_EQ(bundle->version, QStringLiteral("12"));
    EXPECT_EQ(bundle->usageDescription, QStringLiteral("Туннель"));
    // The executable comes back as the canonical full path of the file that CFBundleExecutable
    // names inside the bundle.
    EXPECT_EQ(bundle->executable,
              QFileInfo(bundleDir(tunnelId) + QStringLiteral("/tunnel")).canonicalFilePath());
}

// Only a true boolean says the extension answers the privilege commands.
TEST_F(LinuxExtensionsTest, PrivilegeCommandsOnlyWhenSaidSo) {
    struct Case {
        const char* name;
        QJsonValue value;
        bool commands;
    };
    const Case cases[] = {
        {"absent", QJsonValue(QJsonValue::Undefined), false},
        {"true", QJsonValue(true), true},
        {"false", QJsonValue(false), false},
        {"the text true", QJsonValue(QStringLiteral("true")), false},
        {"one", QJsonValue(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh valid information file, so only the inserted value differs
        // between cases; the undefined value leaves the key out.
        QJsonObject object = QJsonDocument::fromJson(info(QStringLiteral("1"))).object();
        if (!c.value.isUndefined())
            object.insert(QStringLiteral("LumivanePrivilegeCommands"), c.value);
        writeBundle(tunnelId, QJsonDocument(object).toJson());
        const auto bundle = readExtensionBundle(root.path(), tunnelId);
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->privilegeCommands, c.commands);
    }
}

TEST_F(LinuxExtensionsTest, BundlesThatDoNotLoadAreMissing) {
    struct Case {
        const char* name;
        QByteArray info;
        bool withExecutable;
    };
    // A bundle fails when Info.json is not a JSON object, or names no executable, or names one
    // that is missing, absolute or outside the bundle; each case must make readExtensionBundle
    // return nothing.
    const std::vector<Case> cases = {
        {"not JSON", "{\"CFBundleIdentifier\": ", true},
        {"not an object", "[1, 2]", true},
        {"no executable named", R"({"CFBundleIdentifier": "x"})", true},
        {"executable missing", info(QStringLiteral("1")), false},
        {"executable outside the bundle", R"({"CFBundleExecutable": "../../../../../../bin/sh"})",
         true},
        {"executable as an absolute name", R"({"CFBundleExecutable": "/bin/sh"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an emptied bundle folder, so a program file left by an earlier
        // case cannot make the executable-missing case load.
        QDir(bundleDir(tunnelId)).removeRecursively();
        writeBundle(tunnelId, c.info, c.withExecutable);
        EXPECT_FALSE(readExtensionBundle(root.path(), tunnelId));
    }
}

TEST_F(LinuxExtensionsTest, IdentifiersCannotLeaveTheExtensionsFolder) {
    // A bundle that a crafted identifier would reach from the extensions folder.
    writeBundle(QStringLiteral("x"), info(QStringLiteral("1")));
    ASSERT_TRUE(QDir().rename(bundleDir(QStringLiteral("x")),
                              root.filePath(QStringLiteral("Contents/evil.systemextension"))));
    // Identifiers with parent steps are refused, and so are an empty one, a lone dot and a name
    // that holds two dots, even where that name would not leave the folder.
    for (const char* identifier : {"../evil", "a/../../evil", "", ".", "a..b"}) {
        SCOPED_TRACE(identifier);
        EXPECT_FALSE(readExtensionBundle(root.path(), QString::fromLatin1(identifier)));
    }
}

TEST_F(LinuxExtensionsTest, ValuesOfTheWrongTypeReadAsEmpty) {
    // Values of the wrong type do not fail the bundle, because the executable is valid; only those
    // fields come back empty.
    writeBundle(tunnelId, R"({"CFBundleIdentifier": 5, "CFBundleVersion": ["1"],
                              "NSSystemExtensionUsageDescription": true,
                              "CFBundleExecutable": "tunnel"})");
    const auto bundle = readExtensionBundle(root.path(), tunnelId);
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->identifier.isEmpty());
    EXPECT_TRUE(bundle->version.isEmpty());
    EXPECT_TRUE(bundle->usageDescription.isEmpty());
}

TEST_F(LinuxExtensionsTest, ActivationRecordsTheVersionAndProbesSeeIt) {
    writeBundle(tunnelId, info(QStringLiteral("9")));
    LinuxSystemExtensionManager manager(root.path(), stateFile);

    // Before any activation the properties answer is an empty list, not an error.
    auto before = submit(manager, SystemExtensionRequest::properties(tunnelId));
    ASSERT_TRUE(before->properties);
    EXPECT_TRUE(before->properties->empty());

    auto activated = submit(manager, SystemExtensionRequest::activation(tunnelId));
    EXPECT_EQ(activated->outcome, ActivationOutcome::completed);
    EXPECT_TRUE(activated->replacements.empty());
    EXPECT_EQ(manager.activatedVersion(tunnelId), QStringLiteral("9"));
    // The state file has no read bit for group or others.
    EXPECT_EQ(QFileInfo(stateFile).permissions() &
                  (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    auto after = submit(manager, SystemExtensionRequest::properties(tunnelId));
    ASSERT_TRUE(after->properties);
    ASSERT_EQ(after->properties->size(), 1u);
    // After activation the extension is listed once, enabled, with the bundle's version.
    EXPECT_TRUE(after->properties->front().enabled);
    EXPECT_EQ(after->properties->front().bundleVersion, QStringLiteral("9"));

    // A new manager (the next start) reads the record; the same version is no replacement.
    LinuxSystemExtensionManager restarted(root.path(), stateFile);
    // The restarted manager finds version 9 both in the record and in the bundle, so the delegate
    // is asked nothing.
    auto again = submit(restarted, SystemExtensionRequest::activation(tunnelId));
    EXPECT_EQ(again->outcome, ActivationOutcome::completed);
    EXPECT_TRUE(again->replacements.empty());
}

TEST_F(LinuxExtensionsTest, AnotherVersionIsAReplacementTheDelegateDecides) {
    writeBundle(tunnelId, info(QStringLiteral("9")));
    LinuxSystemExtensionManager manager(root.path(), stateFile);
    // The first activation has no recorded version to compare with, so it records 9 without
    // asking.
    submit(manager, SystemExtensionRequest::activation(tunnelId));

    // Info.json is deleted before the version 10 information is written into the same bundle
    // folder.
    QFile::remove(bundleDir(tunnelId) + QStringLiteral("/Info.json"));
    writeBundle(tunnelId, info(QStringLiteral("10")));

    auto request = SystemExtensionRequest::activation(tunnelId);
    auto refused = std::make_shared<RecordingDelegate>();
    refused->decision = ReplacementDecision::cancel;
    request->setDelegate(refused);
    manager.submitRequest(request);
    ASSERT_TRUE(test::processUntil([&] { return refused->answers > 0; }));
    // The delegate is asked exactly once, with the installed version 9 first and the bundle's 10
    // second.
    ASSERT_EQ(refused->replacements.size(), 1u);
    EXPECT_EQ(refused->replacements[0].first.bundleVersion, QStringLiteral("9"));
    EXPECT_EQ(refused->replacements[0].second.bundleVersion, QStringLiteral("10"));
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->domain, systemExtensionErrorDomain);
    // A cancel answer turns into a failure in the extension error domain with the cancelled code,
    // and the record stays at 9.
    EXPECT_EQ(refused->error->code, system_extension_errors::requestCancelled);
    EXPECT_EQ(manager.activatedVersion(tunnelId), QStringLiteral("9"));

    // The same request with the default replace answer then completes and records 10.
    auto replaced = submit(manager, SystemExtensionRequest::activation(tunnelId));
    EXPECT_EQ(replaced->replacements.size(), 1u);
    EXPECT_EQ(replaced->outcome, ActivationOutcome::completed);
    EXPECT_EQ(manager.activatedVersion(tunnelId), QStringLiteral("10"));
}

TEST_F(LinuxExtensionsTest, RecordOfANewerPackageFollowsTheOlderBundleInstalledSince) {
    writeBundle(tunnelId, info(QStringLiteral("10")));
    LinuxSystemExtensionManager manager(root.path(), stateFile);
    submit(manager, SystemExtensionRequest::activation(tunnelId));
    ASSERT_EQ(manager.activatedVersion(tunnelId), QStringLiteral("10"));

    // An older package installed over it: version 9 is what runs now.
    QFile::remove(bundleDir(tunnelId) + QStringLiteral("/Info.json"));
    writeBundle(tunnelId, info(QStringLiteral("9")));
    auto request = SystemExtensionRequest::activation(tunnelId);
    auto delegate = std::make_shared<RecordingDelegate>();
    // A delegate that would refuse the downgrade is never asked.
    delegate->decision = ReplacementDecision::cancel;
    request->setDelegate(delegate);
    manager.submitRequest(request);
    ASSERT_TRUE(test::processUntil([&] { return delegate->answers > 0; }));
    // The activation completes without a failure, and the record now holds 9, the version in the
    // bundle.
    EXPECT_TRUE(delegate->replacements.empty());
    EXPECT_FALSE(delegate->error);
    EXPECT_EQ(delegate->outcome, ActivationOutcome::completed);
    EXPECT_EQ(manager.activatedVersion(tunnelId), QStringLiteral("9"));
}

TEST_F(LinuxExtensionsTest, MissingBundleOrUnwritableRecordFailsTheActivation) {
    LinuxSystemExtensionManager manager(root.path(), stateFile);
    // With no bundle present for tunnelId, the activation fails with extensionNotFound.
    auto missing = submit(manager, SystemExtensionRequest::activation(tunnelId));
    ASSERT_TRUE(missing->error);
    EXPECT_EQ(missing->error->domain, systemExtensionErrorDomain);
    EXPECT_EQ(missing->error->code, system_extension_errors::extensionNotFound);

    writeBundle(tunnelId, info(QStringLiteral("9")));
    // The record's folder is a file: the activation cannot be recorded and is not reported done.
    QFile blocker(root.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LinuxSystemExtensionManager blocked(root.path(),
                                        root.filePath(QStringLiteral("blocked/state.json")));
    auto unwritable = submit(blocked, SystemExtensionRequest::activation(tunnelId));
    // The failed write of the record gets no outcome, and its error lies in a different domain
    // from the extension errors.
    EXPECT_FALSE(unwritable->outcome);
    ASSERT_TRUE(unwritable->error);
    EXPECT_NE(unwritable->error->domain, systemExtensionErrorDomain);
}

} // namespace
} // namespace lumivane::platform
