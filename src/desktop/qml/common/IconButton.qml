import QtQuick
import QtQuick.Controls.Basic

// A square button holding one icon, with an optional tooltip. Tab reaches it (buttons inside a
// card that takes the focus itself opt out); it then draws a focus ring, and Enter or Space
// press it.
AbstractButton {
    id: root
    property string iconName
    property string tip
    property real iconSize: 20
    property color iconColor: hovered ? AppTheme.text : AppTheme.muted
    property color fill: hovered ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(1, 1, 1, 0.05)
    property real radius: 10

    implicitWidth: 36
    implicitHeight: 36
    hoverEnabled: true
    // Reached with Tab; Enter, Return or Space presses it.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    ToolTip.visible: tip.length > 0 && hovered
    ToolTip.text: tip
    ToolTip.delay: 500

    HoverHandler {
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    background: Rectangle {
        radius: root.radius
        color: root.fill
        border.width: 1
        border.color: root.hovered ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(1, 1, 1, 0.07)
        Behavior on color {
            ColorAnimation { duration: AppTheme.hoverMs }
        }
    }
    FocusRing {
        ringRadius: root.radius
    }

    contentItem: Item {
        MaterialIcon {
            anchors.centerIn: parent
            name: root.iconName
            size: root.iconSize
            color: root.iconColor
            opacity: root.enabled ? 1 : 0.4
            Behavior on color {
                ColorAnimation { duration: AppTheme.hoverMs }
            }
        }
    }
}
