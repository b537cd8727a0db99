import QtQuick

// The accent "HIGHLIGHT" tag with a play icon.
Rectangle {
    implicitWidth: row.implicitWidth + 14
    implicitHeight: 22
    radius: 11
    color: Qt.rgba(0.37, 0.64, 1, 0.15)
    border.width: 1
    border.color: Qt.rgba(0.37, 0.64, 1, 0.5)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "play_arrow"
            size: 14
            color: AppTheme.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "HIGHLIGHT"
            color: AppTheme.accent
            font.pixelSize: 11
            font.bold: true
            font.letterSpacing: 0.8
        }
    }
}
