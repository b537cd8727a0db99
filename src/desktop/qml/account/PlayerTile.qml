import QtQuick
import Tarvo.App

// One player to choose: its icon, its label and, when chosen, a check badge. Tab reaches
// it and Enter or Space choose it; a ring shows while it has the keyboard.
Rectangle {
    id: root
    property string label
    property string iconSource
    property bool chosen: false
    readonly property bool hovered: hover.hovered

    signal tapped()

    activeFocusOnTab: true
    Keys.onReturnPressed: root.tapped()
    Keys.onEnterPressed: root.tapped()
    Keys.onSpacePressed: root.tapped()

    height: 54
    radius: 12
    color: chosen ? Qt.rgba(0.37, 0.64, 1, 0.14) : hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent"
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? AppTheme.text : chosen ? AppTheme.accent : hovered ? AppTheme.outline : "transparent"
    Behavior on color {
        ColorAnimation { duration: 150 }
    }
    Behavior on border.color {
        ColorAnimation { duration: 150 }
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: root.tapped()
    }

    PlayerAppIcon {
        id: icon
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        source: root.iconSource
        label: root.label
        chosen: root.chosen
    }
    Text {
        objectName: "playerLabel"
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        textFormat: Text.PlainText
        color: root.chosen ? AppTheme.accent : AppTheme.text
        font.pixelSize: 15
        font.weight: Font.DemiBold
        Behavior on color {
            ColorAnimation { duration: 150 }
        }
    }
    Rectangle {
        objectName: "checkBadge"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        radius: 11
        color: AppTheme.accent
        opacity: root.chosen ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 150 }
        }
        MaterialIcon {
            anchors.centerIn: parent
            name: "check"
            size: 15
            color: AppTheme.accentInk
        }
    }
}
