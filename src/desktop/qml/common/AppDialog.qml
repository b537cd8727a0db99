import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T

// A modal dialog frame in the app's style, centred over the window. A click outside or
// Escape closes it unless closePolicy says otherwise.
Popup {
    id: root
    property real radius: 20

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Takes the keyboard while open, so Esc reaches it.
    focus: true

    T.Overlay.modal: Rectangle {
        color: AppTheme.scrim
        Behavior on opacity {
            NumberAnimation { duration: AppTheme.hoverMs }
        }
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160 }
        NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: 160; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
    }

    background: Rectangle {
        radius: root.radius
        color: AppTheme.dialog
        border.width: 1
        border.color: AppTheme.outline
    }
}
