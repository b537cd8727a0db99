import QtQuick
import Tarvo.App

// A small label with an icon, both in one colour, on a faint background of that colour.
Rectangle {
    id: root
    property string iconName
    property string text
    property color tone: AppTheme.accent

    implicitWidth: row.implicitWidth + 16
    implicitHeight: 24
    radius: 12
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.14)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: root.iconName
            size: 14
            color: root.tone
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            color: root.tone
            font.pixelSize: 12
            font.weight: Font.Bold
        }
    }
}
