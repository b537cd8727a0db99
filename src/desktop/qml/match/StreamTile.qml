import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// One stream source of a match, 96 high: a round badge with the source's icon over its name
// (two lines at most). While the source is opening the tile is faded, shows a ring and
// ignores taps. The source's check status sits in the top left corner (only its dot, with the
// label as a tooltip, where the tile is too narrow). A right click or the menu key opens its
// menu.
Rectangle {
    id: root
    property int number: 1
    property string name
    // "youtube", "embed" or "play".
    property string iconKind: "play"
    property bool opening: false
    // It played last time for this match.
    property bool lastWorked: false
    property var health: ({})
    property var menuEntries: []
    readonly property bool highlighted: hover.hovered && !opening

    signal tapped()
    signal playerChosen(int player)
    signal copyChosen()

    function openMenu(x, y) {
        menu.popup(root, x, y)
    }

    activeFocusOnTab: true
    Keys.onReturnPressed: if (!root.opening) root.tapped()
    Keys.onEnterPressed: if (!root.opening) root.tapped()
    Keys.onSpacePressed: if (!root.opening) root.tapped()
    // From the keyboard the first line is lit at once, so Enter, Up and Down work in it.
    Keys.onMenuPressed: {
        root.openMenu(0, root.height)
        menu.currentIndex = 0
    }

    height: 96
    radius: 14
    opacity: opening ? 0.45 : 1
    color: highlighted ? "#1A2A42" : "#142034"
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? AppTheme.accent : highlighted ? Qt.rgba(0.37, 0.64, 1, 0.55) : AppTheme.outline
    Behavior on color {
        ColorAnimation { duration: 120 }
    }
    Behavior on border.color {
        ColorAnimation { duration: 120 }
    }

    HoverHandler {
        id: hover
        cursorShape: root.opening ? Qt.ForbiddenCursor : Qt.PointingHandCursor
    }
    ToolTip.visible: healthChip.compact && hover.hovered && healthChip.label.length > 0
    ToolTip.text: healthChip.label
    ToolTip.delay: 500
    TapHandler {
        enabled: !root.opening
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

    SourceHealthChip {
        id: healthChip
        objectName: "tileHealth"
        x: 9
        y: 8
        height: 14
        fontSize: 11
        health: root.health
        // The label shows where it stays clear of the centred badge.
        compact: x + fullWidth > (root.width - badge.width) / 2 - 4
    }

    MaterialIcon {
        objectName: "tileLastWorked"
        visible: root.lastWorked
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 6
        name: "history"
        size: 16
        color: AppTheme.accent
        Accessible.name: "Played last time"
        ToolTip.visible: lastWorkedHover.hovered
        ToolTip.text: "Played last time"
        HoverHandler { id: lastWorkedHover }
    }

    Column {
        id: content
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: 2
        x: 10
        width: parent.width - 20
        spacing: 6
        Rectangle {
            id: badge
            anchors.horizontalCenter: parent.horizontalCenter
            width: 34
            height: 34
            radius: 17
            color: Qt.rgba(0.37, 0.64, 1, root.highlighted ? 0.26 : 0.16)
            MaterialIcon {
                objectName: "tileIcon"
                anchors.centerIn: parent
                visible: !root.opening
                name: root.iconKind === "youtube" ? "ondemand_video" : root.iconKind === "embed" ? "web" : "play_arrow"
                size: 20
                color: AppTheme.accent
            }
            Spinner {
                objectName: "tileSpinner"
                anchors.centerIn: parent
                width: 18
                height: 18
                running: root.opening
            }
        }
        Text {
            objectName: "tileName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.name
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: AppTheme.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
}
