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
}
