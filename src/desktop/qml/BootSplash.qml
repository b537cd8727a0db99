import QtQuick

// Shown while the app starts.
Rectangle {
    color: AppTheme.background

    Column {
        anchors.centerIn: parent
        spacing: 22

        RoundedImage {
            objectName: "splashIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 120
            radius: 28
            source: "assets/images/icon_app.png"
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
