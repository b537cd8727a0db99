import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The main window. It stays hidden until the app library has sized and shown it.
ApplicationWindow {
    id: window
    visible: false
    color: AppTheme.background
    title: "Tarvo TV Pro"
    font.family: AppTheme.fontFamily

    // Colours the stock controls (tooltips, scroll bars) take from the theme.
    palette.toolTipBase: "#1B2A41"
    palette.toolTipText: AppTheme.text
    palette.window: AppTheme.background
    palette.windowText: AppTheme.text
    palette.base: AppTheme.field
    palette.text: AppTheme.text
    palette.button: AppTheme.surface
    palette.buttonText: AppTheme.text
    palette.highlight: AppTheme.accent
    palette.highlightedText: AppTheme.accentInk
    palette.mid: AppTheme.fieldOutline
    palette.dark: AppTheme.muted

    // The root, made by the host before this file is read, so that the session's start-up
    // requests are out by then.
    required property TarvoDesktopApp tarvoApp

    // The gate, and every screen under it, is named by address rather than as a type: this
    // file then compiles without them. It is read and made in steps, between which the answers
    // to the start-up requests are taken in (and the next request sent) rather than after it.
    Loader {
        id: screen
        anchors.fill: parent
        asynchronous: true
        function follow() {
            if (tarvoApp.failed)
                sourceComponent = bootError
            else if (tarvoApp.ready)
                setSource("SessionGate.qml", { app: tarvoApp })
            else
                sourceComponent = splash
        }
        Component.onCompleted: follow()
        Connections {
            target: tarvoApp
            function onStatusChanged() {
                screen.follow()
            }
        }
    }

    Component {
        id: splash
        BootSplash {}
    }
    Component {
        id: bootError
        BootError { text: tarvoApp.errorText }
    }
}
