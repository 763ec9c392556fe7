#pragma once

#include "common/vpn_channel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumivane {

// The vpn channel's names in QML: `VpnChannel.Connected` and the other tunnel states, the values
// of `HomeViewModel.tunnelState`. The enum stays with the channel's contract in common/, which
// knows nothing of QML; this type only lends its namespace's enums a QML name. An extension
// namespace rather than a foreign one: Qt 6.4's type registrar writes code that does not
// compile for a foreign namespace.
class VpnChannelNames : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VpnChannel)
    QML_UNCREATABLE("Only the vpn channel's names are read from QML.")
    QML_EXTENDED_NAMESPACE(lumivane::vpn_channel)
};

} // namespace lumivane
