/*
 * Parses the program's command line once, at construction, and answers from the parsed result
 * afterwards. The constructor declares each option, lets StartupReport add its own, and only then
 * calls process(), so every option is known before parsing. platformChoice() gathers the
 * fake-platform options into one PlatformChoice. The other getters read single flags or the
 * positional links.
 */
#include "command_line.h"

#include "startup_report.h"

#include <QCoreApplication>

#include <chrono>

namespace lumivane {

// Options with a value name take a value; those with a fourth argument fall back to it when
// absent, so store-latency reads "0" and fake-wireguard-permission reads "enabled" unless given.
CommandLine::CommandLine(const QCoreApplication& application)
    : fakePlatform_(QStringLiteral("fake-platform"),
                    QStringLiteral("Run on the fake platform (in-memory store, fake tunnels) for "
                                   "demos and tests.")),
      storeSeed_(
          QStringLiteral("store-seed"),
          QStringLiteral("With --fake-platform: fill the in-memory store from this JSON file."),
          QStringLiteral("file")),
      storeLatency_(
          QStringLiteral("store-latency"),
          QStringLiteral("With --fake-platform: milliseconds each store operation takes."),
          QStringLiteral("ms"), QStringLiteral("0")),
      fakeConnecting_(
          QStringLiteral("fake-stays-connecting"),
          QStringLiteral("With --fake-platform: a started tunnel stays \"connecting\".")),
      fakeTv_(QStringLiteral("fake-tv"),
              QStringLiteral("With --fake-platform: the device counts as a TV, so sign-in goes by "
                             "a QR code.")),
      storeDistribution_(
          QStringLiteral("store-distribution"),
          QStringLiteral("With --fake-platform: run as a build an application store distributes, "
                         "buying access from a fake store.")),
      fakeReason_(QStringLiteral("fake-network-reason"),
                  QStringLiteral("With --fake-platform: a started tunnel stays \"reconnecting\" "
                                 "for this network reason (no_network, tunnel_not_ready, ...)."),
                  QStringLiteral("reason")),
      fakeWireGuardPermission_(
          QStringLiteral("fake-wireguard-permission"),
          QStringLiteral("With --fake-platform: the WireGuard permission at start: enabled, "
                         "required (asking allows it), refused (asking leads to the settings), "
                         "unanswered (asking gets no answer) or unknown."),
          QStringLiteral("state"), QStringLiteral("enabled")),
      verbose_(QStringLiteral("verbose"),
               QStringLiteral("Log one line per vpn-channel call (the method name only) and every "
                              "lumivane.* debug line (failures the app got past) to stderr.")) {
    parser_.setApplicationDescription(QStringLiteral("Lumivane VPN"));
    parser_.addHelpOption();
    parser_.addOption(fakePlatform_);
    parser_.addOption(storeSeed_);
    parser_.addOption(storeLatency_);
    parser_.addOption(fakeConnecting_);
    parser_.addOption(fakeTv_);
    parser_.addOption(storeDistribution_);
    parser_.addOption(fakeReason_);
    parser_.addOption(fakeWireGuardPermission_);
    parser_.addOption(verbose_);
    // Must come before process(): an option registered afterwards would be rejected as unknown.
    StartupReport::addOptions(parser_);
    // Declares one optional link for the help text, but links() returns every positional argument
    // given, so several links pass through.
    parser_.addPositionalArgument(QStringLiteral("link"),
                                  QStringLiteral("A lumivane: or web link to open."),
                                  QStringLiteral("[link]"));
    // Qt's process() prints help or the parse error and exits the program itself, so a constructed
    // CommandLine always holds a successful parse.
    parser_.process(application);
}

bool CommandLine::realPlatform() const {
    return !parser_.isSet(fakePlatform_);
}

// Every fake option is read whether or not --fake-platform is set; the platform decides whether to
// use them.
platform::PlatformChoice CommandLine::platformChoice() const {
    platform::PlatformChoice choice;
    choice.fake = parser_.isSet(fakePlatform_);
    choice.fakeOptions.storeSeed = parser_.value(storeSeed_);
    // QString::toInt gives 0 for text that is not a number, so "--store-latency=abc" means no
    // latency rather than an error.
    choice.fakeOptions.storeLatency =
        std::chrono::milliseconds(parser_.value(storeLatency_).toInt());
    choice.fakeOptions.tunnelStaysConnecting = parser_.isSet(fakeConnecting_);
    choice.fakeOptions.tvStyle = parser_.isSet(fakeTv_);
    choice.fakeOptions.storeDistribution = parser_.isSet(storeDistribution_);
    // An unset reason gives an empty string, which is passed on as is.
    choice.fakeOptions.tunnelReason = parser_.value(fakeReason_).toStdString();
    choice.fakeOptions.wireGuardPermission = parser_.value(fakeWireGuardPermission_).toStdString();
    return choice;
}

bool CommandLine::verbose() const {
    return parser_.isSet(verbose_);
}

QStringList CommandLine::links() const {
    return parser_.positionalArguments();
}

} // namespace lumivane
