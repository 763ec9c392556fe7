/*
 * Checks that requestSettings lets two environment variables replace the API base URL and add an
 * extra certificate authority only when passed true, and that the argument-free call follows
 * environmentEndpointsAllowed. The fixture writes a test CA as PEM into a temporary folder, points
 * the variables at the API address and that file, and unsets them after each test.
 */
#include "extension_launch.h"
#include "support/https_test_server.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumivane::extension {
namespace {

// Sets the variables for one test and removes them afterwards.
class EnvironmentEndpoints : public ::testing::Test {
protected:
    // The variables are set here, before any requestSettings call in the test body. A failed
    // ASSERT ends SetUp before they are set.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("authority.pem"));
        QFile pem(file);
        ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
        pem.write(authority.toPem());
        pem.close();
        // Loopback port 9 serves only as an address distinct from the build's own; nothing in this
        // test connects to it.
        qputenv("LUMIVANE_API_BASE_URL", "https://127.0.0.1:9/api/client/v1");
        qputenv("LUMIVANE_EXTRA_AUTHORITY_FILE", file.toLocal8Bit());
    }
    void TearDown() override {
        qunsetenv("LUMIVANE_API_BASE_URL");
        qunsetenv("LUMIVANE_EXTRA_AUTHORITY_FILE");
    }

    QTemporaryDir folder;
    const QSslCertificate authority = test::makeTestCertificates().ca;
};

TEST_F(EnvironmentEndpoints, CountOnlyWhereTheBuildAllowsThem) {
    const DirectRequestSettings build = DirectRequestSettings::fromBuild();
    // The comparisons below mean something only if the environment's address differs from the
    // build's, which this assertion guarantees.
    ASSERT_NE(build.apiBase, QUrl(QStringLiteral("https://127.0.0.1:9/api/client/v1")));

    // Sealed: the environment changes nothing.
    const DirectRequestSettings sealed = requestSettings(false);
    EXPECT_EQ(sealed.apiBase, build.apiBase);
    EXPECT_EQ(sealed.extraAuthorities, build.extraAuthorities);

    const DirectRequestSettings open = requestSettings(true);
    EXPECT_EQ(open.apiBase, QUrl(QStringLiteral("https://127.0.0.1:9/api/client/v1")));
    EXPECT_EQ(open.extraAuthorities, QList<QSslCertificate>{authority});

    // What the extensions use follows the build's switch.
    const DirectRequestSettings used = requestSettings();
    const DirectRequestSettings& expected = environmentEndpointsAllowed() ? open : sealed;
    EXPECT_EQ(used.apiBase, expected.apiBase);
    EXPECT_EQ(used.extraAuthorities, expected.extraAuthorities);
}

} // namespace
} // namespace lumivane::extension
