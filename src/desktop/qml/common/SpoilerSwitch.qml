import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The spoiler-free mode's on/off switch. Every copy shows the one rule's state.
Switch {
    id: root
    property SpoilerRule rule

    enabled: rule !== null
    checked: rule ? rule.enabled : false
    onToggled: {
        if (rule)
            rule.setEnabled(checked)
    }
    // Tab reaches it; Space (as every switch), Enter or Return flips it.
    focusPolicy: Qt.TabFocus
    function flip() {
        toggle()
        toggled()
    }
    Keys.onReturnPressed: flip()
    Keys.onEnterPressed: flip()
    Accessible.name: "Spoiler-free mode"
    hoverEnabled: true
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    indicator: Rectangle {
        implicitWidth: 42
        implicitHeight: 24
        x: root.leftPadding
        y: (root.height - height) / 2
        radius: height / 2
        color: root.checked ? AppTheme.accent : "#2A3A52"
        Behavior on color {
            ColorAnimation { duration: AppTheme.hoverMs }
        }
        Rectangle {
            x: root.checked ? parent.width - width - 3 : 3
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            radius: 9
            color: root.checked ? AppTheme.accentInk : "#8A9BB5"
            Behavior on x {
                NumberAnimation { duration: AppTheme.hoverMs; easing.type: Easing.OutCubic }
            }
        }
        FocusRing {
            target: root
            ringRadius: parent.radius
        }
    }
}
