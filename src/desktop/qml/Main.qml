import QtQuick
import Tarvo.App
import QtQuick.Window

// The main window. It stays hidden until the app library has sized and shown it.
Window {
    id: window
    visible: false
    color: AppTheme.background
    title: "Tarvo TV Pro"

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
