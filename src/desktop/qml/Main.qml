import QtQuick
import QtQuick.Window

// The main window. It stays hidden until the app library has sized and shown it.
Window {
    id: window
    visible: false
    color: AppTheme.background
    title: "Tarvo TV Pro"

    TarvoDesktopApp {
        id: app
    }

    Loader {
        anchors.fill: parent
        sourceComponent: app.failed ? bootError : app.ready ? gate : splash
    }

    Component {
        id: splash
        BootSplash {}
    }
    Component {
        id: bootError
        BootError { text: app.errorText }
    }
    Component {
        id: gate
        SessionGate { app: app }
    }
}
