import QtQuick
import QtQuick.Controls.Basic

// A drop-down menu in the app's dark style. Items are AppMenuItem, AppMenuSeparator or any
// item that cannot be chosen (headers, information lines).
Menu {
    id: root
    property real menuWidth: 240

    topPadding: 6
    bottomPadding: 6
    leftPadding: 0
    rightPadding: 0
    implicitWidth: menuWidth
    modal: false
    dim: false

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: AppTheme.hoverMs }
        NumberAnimation { property: "scale"; from: 0.97; to: 1; duration: AppTheme.hoverMs; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 }
    }

    background: Rectangle {
        implicitWidth: root.menuWidth
        radius: 14
        color: AppTheme.dialog
        border.width: 1
        border.color: AppTheme.outline
    }
}
