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

    TarvoDesktopApp {
        id: tarvoApp
    }

    Loader {
        anchors.fill: parent
        sourceComponent: tarvoApp.failed ? bootError : tarvoApp.ready ? gate : splash
    }

    Component {
        id: splash
        BootSplash {}
    }
    Component {
        id: bootError
        BootError { text: tarvoApp.errorText }
    }
    Component {
        id: gate
        SessionGate { app: tarvoApp }
    }
}
