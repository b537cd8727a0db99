import QtQuick

// Shown while the app starts.
Rectangle {
    color: AppTheme.background

    Column {
        anchors.centerIn: parent
        spacing: 22

        Image {
            objectName: "splashIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 120
            source: "assets/images/icon_app.png"
            // The picture has its own rounded corners.
            sourceSize: Qt.size(width * 2, height * 2)
            smooth: true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Tarvo TV Pro"
            color: "white"
            font.bold: true
            font.pixelSize: 26
        }
        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 26
            height: 26
        }
    }
}
