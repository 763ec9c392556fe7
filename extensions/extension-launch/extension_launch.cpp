/*
 * Collects the startup steps the privileged extensions share. It locates the bundled helper beside
 * the executable and builds the request settings from the build, replacing them with values from
 * the environment only when the build allows it. It answers the two permission commands on the
 * command line, adopts the host socket whose descriptor the environment names, and turns SIGTERM
 * and SIGINT into a call on the Qt event loop through a self-pipe.
 */
#include "extension_launch.h"

#include "helper_answer.h"
#include "network_names.h"
#include "network_request.h"

#include "common/extension_frames.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace lumivane::extension {
namespace {

// The self-pipe: read end, write end; -1 until finishOnSignal creates it.
int launchSignalPipe[2] = {-1, -1};

// Only writes one byte, since write may be called from a signal handler; its failure is ignored
// because the pipe is non-blocking and a full pipe already holds a wake-up.
void writeSignalByte(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(launchSignalPipe[1], &byte, 1);
}

} // namespace

network::HelperInstall bundledHelper(const char* fromBundle, const char* action) {
    // cleanPath folds ".." and duplicate separators as text and does not resolve links.
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                                         QString::fromUtf8(fromBundle));
    return {path.toStdString(), action};
}

bool environmentEndpointsAllowed() {
    return LUMIVANE_EXTENSION_TEST_ENDPOINTS != 0;
}

DirectRequestSettings requestSettings() {
    return requestSettings(environmentEndpointsAllowed());
}

DirectRequestSettings requestSettings(bool fromEnvironment) {
    auto settings = DirectRequestSettings::fromBuild();
    // With environment overrides off, the build's values stand untouched.
    if (!fromEnvironment)
        return settings;
    if (const QByteArray base = qgetenv("LUMIVANE_API_BASE_URL"); !base.isEmpty())
        settings.apiBase = QUrl(QString::fromUtf8(base));
    // Replaces the build's authorities rather than adding to them; a file with no PEM certificates
    // gives an empty list.
    if (const QByteArray file = qgetenv("LUMIVANE_EXTRA_AUTHORITY_FILE"); !file.isEmpty())
        settings.extraAuthorities =
            QSslCertificate::fromPath(QString::fromLocal8Bit(file), QSsl::Pem);
    return settings;
}

std::optional<int> answerPermissionCommand(int argc, char** argv,
                                           const network::HelperInstall& helper) {
    // Anything other than exactly one argument is a normal start.
    if (argc != 2)
        return std::nullopt;
    if (std::strcmp(argv[1], "--permission-status") == 0) {
        std::cout << Json{{"state", network::privilegeState(helper)}}.dump() << "\n";
        return 0;
    }
    if (std::strcmp(argv[1], "--request-permission") == 0) {
        const auto privileges = network::openNetworkPrivileges(helper);
        const Json answer = privileges->request(Json{{"verb", network::verb::hello}});
        std::cout << Json{{"granted", network::helperSucceeded(answer)}}.dump() << "\n";
        return 0;
    }
    return std::nullopt;
}

bool adoptHostSocket(QLocalSocket& socket, const char* who) {
    const int descriptor = qEnvironmentVariableIntValue(frames::descriptorVariable);
    // An unset or non-numeric variable reads as 0; descriptors 0 to 2 are the standard streams, so
    // they are refused as well.
    if (descriptor <= 2 || !socket.setSocketDescriptor(descriptor)) {
        std::cerr << who << ": started without the host's socket\n";
        return false;
    }
    return true;
}

void finishOnSignal(QObject* context, std::function<void()> finish) {
    // If the pipe cannot be made, no handlers are installed and both signals keep their default
    // action.
    if (::pipe2(launchSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = writeSignalByte;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // Parented to `context`, so it is deleted with it, and `finish` runs in `context`'s thread.
    auto* signals = new QSocketNotifier(launchSignalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(signals, &QSocketNotifier::activated, context, std::move(finish));
}

} // namespace lumivane::extension
