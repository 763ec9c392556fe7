pragma Singleton
import QtQuick

// The look of every screen in one place: colours, sizes, radii, type sizes and motion. The
// accent itself is the Material accent, set from the app's seed colour on the window.
QtObject {
    // Surfaces, darkest first.
    readonly property color window: "#0F131C"
    readonly property color sheet: "#141925"
    readonly property color card: "#161B27"
    readonly property color tabBar: "#171C29"
    readonly property color cardSelected: "#18213A"
    readonly property color dialog: "#1A2030"
    readonly property color powerIdle: "#1B2130"
    readonly property color pullMark: "#1E2433"
    readonly property color rowHover: "#1F2638"
    readonly property color notice: "#262D3D"
    readonly property color errorCard: "#2A1719"

    // Edges and dividers.
    readonly property color knobEdge: "#10141D"
    readonly property color cardEdge: "#232A3A"
    readonly property color tabBarEdge: "#262E40"
    readonly property color divider: "#2A3244"
    readonly property color pullMarkEdge: "#2C3550"
    readonly property color handle: "#3A4254"
    readonly property color switchTrack: "#3A4256"
    readonly property color errorEdge: "#5A2A2E"

    // Text and icons.
    readonly property color textStrong: "#E6E9F0"
    readonly property color textMuted: "#9AA3B5"
    readonly property color textFaint: "#7D869A"
    readonly property color figureLabel: "#8C95A8"
    readonly property color inactive: "#5B6478"
    readonly property color pullIdle: "#A9B1C3"
    readonly property color pullReady: "#7AA2FF"
    readonly property color knob: "#C4CAD6"
    readonly property color warning: "#F2B84B"
    readonly property color error: "#FFB4AB"
    // A permission or check that is in place.
    readonly property color granted: "#4CC38A"
    // Drawn on the accent colour.
    readonly property color onAccent: "#0B1020"
    readonly property color icon: "white"
    // The power ring's accent until the button gives its own.
    readonly property color accentFallback: "#3D7BF6"

    // Tints, shades and overlays.
    readonly property color none: "transparent"
    readonly property color scrim: "#A0060810"
    readonly property color hoverTint: Qt.rgba(1, 1, 1, 0.08)
    readonly property color disabledFill: Qt.rgba(1, 1, 1, 0.12)
    readonly property color pressTint: Qt.rgba(1, 1, 1, 0.16)
    readonly property color chosenRow: Qt.rgba(0.24, 0.48, 0.96, 0.16)
    readonly property color switchTrackOn: Qt.rgba(0.48, 0.64, 1.0, 0.5)
    readonly property color scanBar: "#E60F131C"
    readonly property color scanBarClear: "#000F131C"
    readonly property color scanCaption: "#B30F131C"
    readonly property color scanFrame: "#E6FFFFFF"
    // A QR code's ground: white, whatever the theme, so every camera reads it.
    readonly property color qrGround: "white"

    // Sizes and radii.
    readonly property int contentMaxWidth: 960
    readonly property int pagePadding: 16
    readonly property int controlSize: 40
    readonly property int focusRing: 2
    readonly property int radiusControl: 8
    readonly property int radiusSegment: 10
    readonly property int radiusMedium: 12
    readonly property int radiusCard: 16
    readonly property int radiusPanel: 20
    // The space below a card's last row, before the next card.
    readonly property int cardGap: 12

    // Type sizes, in pixels.
    readonly property int fontSmall: 12
    readonly property int fontNote: 13
    readonly property int fontBody: 15
    readonly property int fontEmphasis: 16
    readonly property int fontCardTitle: 17
    readonly property int fontSection: 18
    readonly property int fontDialogTitle: 20
    readonly property int fontWindowTitle: 22
    // The small close marks of the error card and the notice line.
    readonly property int fontSmallGlyph: 14
    // The connection panel's title and subtitle, in points.
    readonly property int panelTitlePoints: 17
    readonly property int panelSubtitlePoints: 13

    // Motion, in milliseconds.
    readonly property int powerMotionMs: 520
    readonly property int switchMotionMs: 120
    readonly property int tooltipDelayMs: 400
    readonly property int labelTooltipDelayMs: 500
    readonly property int noticeMs: 8000
}
