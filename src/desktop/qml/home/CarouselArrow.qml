import QtQuick
import QtQuick.Controls.Basic

// A previous/next button of the carousel on a translucent dark square.
AbstractButton {
    id: root
    property string iconName

    implicitWidth: 42
    implicitHeight: 42
    hoverEnabled: true
    // Reached with Tab; Enter, Return or Space presses it.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    background: Rectangle {
        radius: 12
        color: root.hovered ? Qt.rgba(0, 0, 0, 0.62) : Qt.rgba(0, 0, 0, 0.42)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, root.hovered ? 0.3 : 0.16)
        Behavior on color {
            ColorAnimation { duration: AppTheme.hoverMs }
        }
    }
    FocusRing {
        ringRadius: 12
    }
    contentItem: Item {
        MaterialIcon {
            anchors.centerIn: parent
            name: root.iconName
            size: 26
            color: "#FFFFFF"
        }
    }
}
