import QtQuick
import Tarvo.App

// The splash while the session starts, then the home page.
Item {
    id: gate
    required property TarvoDesktopApp app
    readonly property var session: app.session

    Loader {
        anchors.fill: parent
        sourceComponent: gate.session && !gate.session.booting ? home : splash
    }
    Component {
        id: splash
        BootSplash {}
    }
    Component {
        id: home
        Text {
            anchors.centerIn: parent
            color: "white"
            text: "Home"
        }
    }
}
