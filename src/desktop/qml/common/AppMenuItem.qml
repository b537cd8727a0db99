import QtQuick
import QtQuick.Controls.Basic

// A choosable line of an AppMenu: an icon and a one-line label.
MenuItem {
    id: root
    property string iconName
    property color tint: AppTheme.text
    property color iconColor: AppTheme.muted

    implicitHeight: 40
    leftPadding: 14
    rightPadding: 14
    hoverEnabled: true

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    contentItem: Row {
        spacing: 12
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: root.iconName
            size: 19
            color: root.iconColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: root.availableWidth - 31
            text: root.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: root.tint
            font.pixelSize: 14
        }
    }
    background: Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        radius: 8
        color: root.highlighted || root.hovered ? Qt.rgba(1, 1, 1, 0.07) : "transparent"
        Behavior on color {
            ColorAnimation { duration: AppTheme.hoverMs }
        }
    }
}
