#pragma once

#include "platform/platform.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

class QCoreApplication;

namespace lumivane {

// The program's command line: the platform to run on, logging, the start-up reports and the
// links to open.
class CommandLine {
public:
    // Parses the application's arguments; "--help" and unknown options end the process here.
    explicit CommandLine(const QCoreApplication& application);

    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // The real platform (one instance per user) unless "--fake-platform" is given.
    bool realPlatform() const;
    platform::PlatformChoice platformChoice() const;
    bool verbose() const;
    // The lumivane: or web links given as arguments.
    QStringList links() const;
    // For the options other parts add and read themselves.
    const QCommandLineParser& parser() const { return parser_; }

private:
    QCommandLineParser parser_;
    const QCommandLineOption fakePlatform_;
    const QCommandLineOption storeSeed_;
    const QCommandLineOption storeLatency_;
    const QCommandLineOption fakeConnecting_;
    const QCommandLineOption fakeTv_;
    const QCommandLineOption storeDistribution_;
    const QCommandLineOption fakeReason_;
    const QCommandLineOption fakeWireGuardPermission_;
    const QCommandLineOption verbose_;
};

} // namespace lumivane
