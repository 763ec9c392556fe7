import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lumivane

// The round VLESS power button with its progress ring. Stateless: every input comes from the
// view model.
AbstractButton {
    id: button

    property bool connected: false
    property bool busy: false
    property bool transitional: false
    property string label: ""
    property color accent: Material.accent
    property int animationMs: Theme.powerMotionMs

    readonly property bool spinning: busy && animationMs > 0
    readonly property real ringTarget: (busy || transitional) ? 0.78 : (connected ? 1 : 0)

    implicitWidth: 76
    implicitHeight: 76
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: label
    ToolTip.visible: hovered && label.length > 0
    ToolTip.text: label
    ToolTip.delay: Theme.labelTooltipDelayMs

    scale: (busy || transitional) ? 0.89 : 1
    Behavior on scale { NumberAnimation { duration: button.animationMs; easing.type: Easing.InOutCubic } }

    background: Item {
        ConnectionRing {
            // Followed by the animated progress, from empty when the button first shows.
            readonly property real target: button.ringTarget
            anchors.fill: parent
            accent: button.accent
            progress: 0
            Component.onCompleted: progress = target
            onTargetChanged: progress = target
            Behavior on progress { NumberAnimation { duration: button.animationMs; easing.type: Easing.InOutCubic } }
        }

        // The soft glow of the connected button. Its rings are created in this file's context
        // and reach the button's id, which Qt 6.4's qmllint cannot follow into a delegate.
        // qmllint disable unqualified
        Repeater {
            model: 7
            Rectangle {
                required property int index
                anchors.centerIn: parent
                width: 60 + 8 + index * 4
                height: width
                radius: width / 2
                color: Theme.none
                border.width: 4
                border.color: Qt.rgba(button.accent.r, button.accent.g, button.accent.b,
                                      0.20 * (1 - index / 7) * 0.6)
                opacity: button.connected ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: button.animationMs } }
            }
        }
        // qmllint enable unqualified

        Rectangle {
            anchors.centerIn: parent
            width: 60
            height: 60
            radius: 30
            color: button.connected ? button.accent : Theme.powerIdle
            border.width: button.visualFocus ? Theme.focusRing : 0
            border.color: Qt.lighter(button.accent, 1.4)
            Behavior on color { ColorAnimation { duration: button.animationMs } }
        }
    }

    contentItem: Item {
        PowerIcon {
            anchors.centerIn: parent
            width: 32
            height: 32
            color: button.connected ? Theme.onAccent : button.accent
            opacity: button.spinning ? 0 : 1
            scale: button.spinning ? 0.6 : 1
            Behavior on opacity { NumberAnimation { duration: button.animationMs / 2 } }
            Behavior on scale { NumberAnimation { duration: button.animationMs / 2 } }
        }
        BusyIndicator {
            anchors.centerIn: parent
            width: 26
            height: 26
            padding: 0
            running: button.spinning
            opacity: button.spinning ? 1 : 0
            scale: button.spinning ? 1 : 0.6
            Material.accent: button.connected ? Theme.onAccent : button.accent
            Behavior on opacity { NumberAnimation { duration: button.animationMs / 2 } }
            Behavior on scale { NumberAnimation { duration: button.animationMs / 2 } }
        }
    }
}
