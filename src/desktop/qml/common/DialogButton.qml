import QtQuick
import QtQuick.Controls.Basic

// A dialog's action button: quiet (outlined) or filled in a colour, with an optional icon.
AbstractButton {
    id: root
    property string iconName
    property color fill: "transparent"
    property color tone: AppTheme.text
    readonly property bool filled: fill.a > 0

    implicitHeight: 42
    implicitWidth: Math.max(110, row.implicitWidth + 36)
    hoverEnabled: true
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    background: Rectangle {
        radius: 12
        color: root.filled ? root.fill : root.hovered ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(1, 1, 1, 0.03)
        opacity: root.filled && root.hovered ? 0.88 : 1
        border.width: root.activeFocus ? 2 : root.filled ? 0 : 1
        border.color: root.activeFocus ? AppTheme.accent : AppTheme.fieldOutline
        Behavior on color {
            ColorAnimation { duration: AppTheme.hoverMs }
        }
        Behavior on opacity {
            NumberAnimation { duration: AppTheme.hoverMs }
        }
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.iconName.length > 0
                name: root.iconName
                size: 18
                color: root.tone
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                textFormat: Text.PlainText
                color: root.tone
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
    }
}
