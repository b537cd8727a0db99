import QtQuick
import QtQuick.Controls

// Shown while the app starts.
Rectangle {
    color: AppTheme.background

    Column {
        anchors.centerIn: parent
        spacing: 18

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Tarvo TV Pro"
            color: "white"
            font.bold: true
            font.pixelSize: 26
        }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 28
            height: 28
            running: true
        }
    }
}
