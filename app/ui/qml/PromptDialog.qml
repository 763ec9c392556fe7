import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lumivane

// A modal question or message in the app's look: centred over the window, a bold title that
// wraps, never taller than the window, closed by Escape.
Dialog {
    id: prompt

    property int preferredWidth: 480

    anchors.centerIn: parent
    width: Math.min(preferredWidth, parent ? parent.width - 32 : preferredWidth)
    height: Math.min(implicitHeight, parent ? parent.height - 64 : implicitHeight)
    modal: true
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { radius: Theme.radiusPanel; color: Theme.dialog; border.color: Theme.divider }
    Overlay.modal: Rectangle { color: Theme.scrim }
    // The title wraps to the dialog's width. It is laid out from that width alone: a wrapped
    // header sized by the dialog's own geometry changes re-entered the dialog's height.
    header: Item {
        implicitWidth: titleLabel.implicitWidth
        implicitHeight: titleLabel.implicitHeight
        Label {
            id: titleLabel
            width: prompt.width
            text: prompt.title
            font.pixelSize: Theme.fontDialogTitle
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
            leftPadding: 24
            rightPadding: 24
            topPadding: 22
            bottomPadding: 4
        }
    }
}
