import QtQuick

// A score kept out of sight by spoiler-free mode: its stand-in text (from the spoiler rule)
// on a pill. A click, or Enter or Space while it has the keyboard focus, asks for the score.
Rectangle {
    id: root
    property string text
    property real fontSize: 12

    signal revealRequested()

    objectName: "hiddenScore"
    activeFocusOnTab: visible
    implicitWidth: label.implicitWidth + 14 + fontSize + 16
    implicitHeight: Math.max(26, label.implicitHeight + 10)
    radius: height / 2
    color: area.containsMouse || activeFocus ? "#26364F" : "#1A2739"
    border.width: 1
    border.color: area.containsMouse ? AppTheme.accent : AppTheme.outline
    Accessible.role: Accessible.Button
    Accessible.name: root.text
    Accessible.description: "Shows the score"
    Accessible.onPressAction: root.revealRequested()

    Keys.onReturnPressed: root.revealRequested()
    Keys.onEnterPressed: root.revealRequested()
    Keys.onSpacePressed: root.revealRequested()

    Row {
        anchors.centerIn: parent
        spacing: 6
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "visibility_off"
            size: root.fontSize + 2
            color: AppTheme.muted
        }
        Text {
            id: label
            objectName: "hiddenScoreText"
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            color: AppTheme.text
            font.pixelSize: root.fontSize
            font.weight: Font.DemiBold
        }
    }
    // A mouse area, not a tap handler: the press stays here and never also opens the card
    // underneath.
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.revealRequested()
    }
    FocusRing {
        ringRadius: root.radius
    }
}
