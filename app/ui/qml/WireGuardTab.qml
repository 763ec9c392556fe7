import QtQuick
import QtQuick.Controls
import Lumivane

// The WireGuard tab until its page is built: a line saying what it will hold, never a blank page.
Item {
    Label {
        objectName: "wireguard-placeholder"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: ScreenTexts.wireGuardPlaceholder
        color: Theme.textMuted
        font.pixelSize: Theme.fontBody
    }
}
