import QtQuick
import Tarvo.App

// One stream source in the picker: type badge, name, its check status and a chevron. A
// right click or the menu key opens its menu (another player, copy the address).
Rectangle {
    id: root
    // `number` counts from 1; the name and the icon kind ("youtube", "embed", "play") come
    // from the picker's rows.
    property int number: 1
    property string name
    property string iconKind: "play"
    // Its check status (a SourceHealthState.statuses map) and the menu's entries.
    property var health: ({})
    // It played last time for this channel.
    property bool lastWorked: false
    property var menuEntries: []
    readonly property bool hovered: hover.hovered

    signal tapped()
    signal playerChosen(int player)
    signal copyChosen()

    function openMenu(x, y) {
        menu.popup(root, x, y)
    }

    activeFocusOnTab: true
    Keys.onReturnPressed: root.tapped()
    Keys.onEnterPressed: root.tapped()
    Keys.onSpacePressed: root.tapped()
    // From the keyboard the first line is lit at once, so Enter, Up and Down work in it.
    Keys.onMenuPressed: {
        root.openMenu(root.width - 250, root.height)
        menu.currentIndex = 0
    }

    implicitHeight: 60
    radius: 14
    color: hovered ? "#1A2A42" : "#142034"
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? AppTheme.accent : hovered ? Qt.rgba(0.37, 0.64, 1, 0.55) : AppTheme.outline
    Behavior on color {
        ColorAnimation { duration: 120 }
    }
    Behavior on border.color {
        ColorAnimation { duration: 120 }
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: root.tapped()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => root.openMenu(eventPoint.position.x, eventPoint.position.y)
    }
    SourceTileMenu {
        id: menu
        objectName: "tileMenu"
        entries: root.menuEntries
        onPlayerChosen: player => root.playerChosen(player)
        onCopyChosen: root.copyChosen()
    }

    Rectangle {
        id: badge
        objectName: "typeBadge"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 10
        color: Qt.rgba(0.37, 0.64, 1, root.hovered ? 0.24 : 0.15)
        MaterialIcon {
            objectName: "typeIcon"
            anchors.centerIn: parent
            name: root.iconKind === "youtube" ? "smart_display"
                : root.iconKind === "embed" ? "web" : "play_circle_filled"
            size: 20
            color: AppTheme.accent
        }
    }
    Column {
        anchors.left: badge.right
        anchors.leftMargin: 14
        anchors.right: chevron.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
    Text {
        objectName: "sourceName"
        width: parent.width
        text: root.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: AppTheme.text
        font.pixelSize: 15
        font.bold: true
    }
    Row {
        spacing: 10
        SourceHealthChip {
            objectName: "sourceHealth"
            health: root.health
        }
        Text {
            objectName: "sourceLastWorked"
            visible: root.lastWorked
            text: "Played last time"
            textFormat: Text.PlainText
            color: AppTheme.accent
            font.pixelSize: 12
        }
    }
    }
    MaterialIcon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron_right"
        size: 22
        color: root.hovered ? AppTheme.accent : AppTheme.muted
    }
}
