import QtQuick
import QtQuick.Controls
import Lumivane

// The tariff's dates and usage in small texts that wrap as one line; nothing when no part is
// known.
Flow {
    id: line

    required property var parts

    objectName: "tariff-timing"
    visible: parts.length > 0
    spacing: 12

    Repeater {
        model: line.parts
        // qmllint disable unqualified
        delegate: Label {
            required property string modelData
            text: modelData
            color: Theme.textMuted
            font.pixelSize: Theme.fontSmall
        }
        // qmllint enable unqualified
    }
}
