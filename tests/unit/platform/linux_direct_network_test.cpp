/*
 * Checks LinuxDirectNetwork against a fake interface tree built in a temporary folder. classify
 * reads one interface folder and returns its kind, or nothing when the interface is not up.
 * readPath lists the up interfaces, together with the kinds that carry default routes, read from
 * the route tables named in LinuxDirectNetworkOptions. InterfaceTree writes each interface's files
 * and subfolders in the layout sysfs uses.
 */
#include "platform/linux/linux_direct_network.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <string>

namespace lumivane::platform {
namespace {

// A sysfs-like folder of interfaces built from the files each one holds.
class InterfaceTree {
public:
    // The temporary root is checked once; every path the tree hands out lies below it.
    InterfaceTree() { EXPECT_TRUE(root_.isValid()); }

    // A content equal to dir makes a subfolder, because classification looks at which folders
    // exist; any other content is written with a trailing newline, as sysfs files have.
    void add(const QString& name, const std::map<QString, QByteArray>& files) {
        const QString folder = root_.filePath(name);
        QDir().mkpath(folder);
        for (const auto& [file, content] : files) {
            if (content == "<dir>") {
                QDir().mkpath(folder + QLatin1Char('/') + file);
                continue;
            }
            QFile out(folder + QLatin1Char('/') + file);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(content + '\n');
        }
    }
    // An empty name gives the root itself.
    QString path(const QString& name = {}) const {
        return name.isEmpty() ? root_.path() : root_.filePath(name);
    }
    // Writes the content as given, with no newline added, and returns the full path so it can be
    // put straight into the options.
    QString write(const QString& name, const QByteArray& content) const {
        QFile out(root_.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return out.fileName();
    }

private:
    QTemporaryDir root_;
};

// The content that add turns into a folder instead of a file.
const QByteArray dir = "<dir>";

TEST(LinuxDirectNetworkTest, ClassifiesInterfacesFromSysfs) {
    InterfaceTree tree;
    // The cases show that an operstate of unknown counts as up only with carrier 1, and that a
    // missing operstate is not up. A device folder separates hardware from virtual interfaces. A
    // device with a wireless or phy80211 folder is Wi-Fi, while a wwan DEVTYPE in uevent, or type
    // 65534 together with a device, is cellular.
    const struct {
        const char* name;
        std::map<QString, QByteArray> files;
        std::optional<InterfaceType> expected;
    } cases[] = {
        {"lo",
         {{"operstate", "unknown"}, {"carrier", "1"}, {"type", "772"}},
         InterfaceType::loopback},
        {"eth0",
         {{"operstate", "up"}, {"type", "1"}, {"device", dir}},
         InterfaceType::wiredEthernet},
        {"wlan0",
         {{"operstate", "up"}, {"type", "1"}, {"device", dir}, {"wireless", dir}},
         InterfaceType::wifi},
        {"wlp2s0",
         {{"operstate", "up"}, {"type", "1"}, {"device", dir}, {"phy80211", dir}},
         InterfaceType::wifi},
        {"wwan0",
         {{"operstate", "up"},
          {"type", "1"},
          {"device", dir},
          {"uevent", "INTERFACE=wwan0\nDEVTYPE=wwan"}},
         InterfaceType::cellular},
        {"wwp0s20",
         {{"operstate", "unknown"}, {"carrier", "1"}, {"type", "65534"}, {"device", dir}},
         InterfaceType::cellular},
        // Virtual devices have no hardware behind them.
        {"tun0",
         {{"operstate", "unknown"}, {"carrier", "1"}, {"type", "65534"}},
         InterfaceType::other},
        {"wg0",
         {{"operstate", "unknown"}, {"carrier", "1"}, {"type", "65534"}},
         InterfaceType::other},
        {"docker0",
         {{"operstate", "up"}, {"type", "1"}, {"bridge", dir}, {"uevent", "DEVTYPE=bridge"}},
         InterfaceType::other},
        {"veth1", {{"operstate", "up"}, {"type", "1"}}, InterfaceType::other},
        // Down, or up in name only.
        {"eth1", {{"operstate", "down"}, {"type", "1"}, {"device", dir}}, std::nullopt},
        {"eth2",
         {{"operstate", "unknown"}, {"carrier", "0"}, {"type", "1"}, {"device", dir}},
         std::nullopt},
        {"eth3", {{"type", "1"}, {"device", dir}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        // All interfaces share one tree, each in its own folder, and each is classified on its
        // own.
        tree.add(name, c.files);
        EXPECT_EQ(LinuxDirectNetwork::classify(tree.path(name)), c.expected) << c.name;
    }
}

TEST(LinuxDirectNetworkTest, PathListsUpInterfacesInIndexOrderWithDefaultRouteKinds) {
    InterfaceTree tree;
    // The interfaces sit under net, so the route files written at the root stay outside the folder
    // that is scanned.
    QDir().mkpath(tree.path(QStringLiteral("net")));
    tree.add(
        QStringLiteral("net/wlan0"),
        {{"operstate", "up"}, {"type", "1"}, {"ifindex", "3"}, {"device", dir}, {"wireless", dir}});
    tree.add(QStringLiteral("net/eth0"),
             {{"operstate", "up"}, {"type", "1"}, {"ifindex", "2"}, {"device", dir}});
    tree.add(QStringLiteral("net/lo"),
             {{"operstate", "unknown"}, {"carrier", "1"}, {"type", "772"}, {"ifindex", "1"}});
    tree.add(QStringLiteral("net/tun0"),
             {{"operstate", "unknown"}, {"carrier", "1"}, {"type", "65534"}, {"ifindex", "9"}});
    tree.add(QStringLiteral("net/eth1"),
             {{"operstate", "down"}, {"type", "1"}, {"ifindex", "4"}, {"device", dir}});
    // The interface folder and both route tables all point into the temporary tree.
    LinuxDirectNetworkOptions options;
    options.interfaceRoot = tree.path(QStringLiteral("net"));
    // The tunnel and Wi-Fi carry default routes; eth0 only a local network.
    options.ipv4Routes = tree.write(
        QStringLiteral("route"),
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
        "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
    options.ipv6Routes = tree.write(
        QStringLiteral("ipv6_route"),
        "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n");
    const LinuxDirectNetwork network(options);

    const NetworkPath path = network.readPath();

    // The order follows ifindex, 1, 2, 3 and 9, not the order add was called in; eth1, with index
    // 4, is left out because it is down.
    const std::vector<NetworkInterface> expected{
        {QStringLiteral("lo"), InterfaceType::loopback},
        {QStringLiteral("eth0"), InterfaceType::wiredEthernet},
        {QStringLiteral("wlan0"), InterfaceType::wifi},
        {QStringLiteral("tun0"), InterfaceType::other},
    };
    EXPECT_EQ(path.interfaces, expected);
    // Only the kinds of tun0 and wlan0 are listed. Neither of eth0's route rows counts as a
    // default route, so wiredEthernet is absent even though eth0 is up.
    EXPECT_EQ(path.usedTypes,
              (std::vector<InterfaceType>{InterfaceType::other, InterfaceType::wifi}));
}

} // namespace
} // namespace lumivane::platform
