import QtQuick
import QtQuick.Controls.Basic

// A round control of the embedded page's top bar: black at 52 %, a white icon, a tooltip.
AbstractButton {
    id: root
    property string iconName
    property string tip

    implicitWidth: 46
    implicitHeight: 46
    hoverEnabled: true
    focusPolicy: Qt.NoFocus

    ToolTip.visible: tip.length > 0 && hovered
    ToolTip.text: tip
    ToolTip.delay: 500

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    background: Rectangle {
        radius: width / 2
        color: Qt.rgba(0, 0, 0, root.hovered ? 0.7 : 0.52)
        Behavior on color {
            ColorAnimation { duration: AppTheme.hoverMs }
        }
    }
    contentItem: Item {
        MaterialIcon {
            anchors.centerIn: parent
            name: root.iconName
            size: 26
            color: "white"
        }
    }
}
