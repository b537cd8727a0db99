import QtQuick
import Tarvo.App

// A small tile: an icon, a grey caption and a bold value in the value's colour.
Rectangle {
    id: root
    property string iconName
    property string caption
    property string value
    property color valueColor: AppTheme.accent

    implicitWidth: row.implicitWidth + 28
    implicitHeight: 58
    radius: 12
    color: Qt.rgba(1, 1, 1, 0.04)
    border.width: 1
    border.color: AppTheme.outline

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 12
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: root.iconName
            size: 22
            color: root.valueColor
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                text: root.caption
                color: AppTheme.muted
                font.pixelSize: 12
            }
            Text {
                objectName: "infoValue"
                text: root.value
                textFormat: Text.PlainText
                color: root.valueColor
                font.pixelSize: 16
                font.weight: Font.Bold
            }
        }
    }
}
