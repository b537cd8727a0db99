pragma Singleton
import QtQuick

// The app's one theme: a dark scheme around the accent blue.
QtObject {
    readonly property color accent: "#5EA2FF"
    readonly property color primary: accent
    readonly property color surface: "#101B2B"
    readonly property color background: "#07101F"
    readonly property color field: "#172437"
    readonly property color fieldOutline: "#33445C"
    readonly property color muted: "#9BA9BE"
    readonly property color error: "#FF4D43"
    readonly property color text: "#FFFFFF"
    readonly property string fontFamily: "WinUniInnwa"
    readonly property int themeAnimationMs: 200

    // Derived tones of the same palette.
    readonly property color appBar: "#0A1424"
    readonly property color card: "#0E1A2B"
    readonly property color cardRaised: "#13223A"
    readonly property color outline: "#1F2E45"
    readonly property color divider: "#1A283D"
    readonly property color faint: Qt.rgba(1, 1, 1, 0.06)
    readonly property color dim: "#65758C"
    readonly property color live: "#FF4D43"
    readonly property color accentInk: "#061023"
    readonly property color dialog: "#111D2F"
    readonly property color scrim: Qt.rgba(0.01, 0.03, 0.08, 0.72)

    // Icons are ligatures of the bundled Material Icons font.
    readonly property string iconFont: "Material Icons"

    // Pointer feedback (hover, press) animates this fast; larger changes use themeAnimationMs.
    readonly property int hoverMs: 140
}
