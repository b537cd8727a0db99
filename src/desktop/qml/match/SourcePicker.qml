import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The body of the source dialog: the channel's title, how many sources it offers (and, once
// checked, how many work), and one tile per link. A tile answers picked(index); the close
// button answers dismissed(). It is as tall as its tiles, up to maxHeight; the list scrolls
// beyond that.
Item {
    id: root
    property string title
    // One row per link (a LinkTileModel with picker naming).
    property LinkTileModel links: null
    property real maxHeight: Infinity
    // One check status per link (SourceHealthState.statuses), the first working link's index,
    // and the tiles' menu entries.
    property var health: []
    property int firstWorking: -1
    property var menuEntries: []
    readonly property int count: links ? links.count : 0

    signal picked(int index)
    signal pickedWith(int index, int player)
    signal copyRequested(int index)
    signal dismissed()

    implicitHeight: header.height + 1 + list.height + 16 + 8

    // 1 to 9 pick that source, wherever the focus is in the picker.
    Keys.onPressed: event => {
        const number = event.key - Qt.Key_0
        if (number >= 1 && number <= 9 && event.modifiers === Qt.NoModifier && number <= root.count) {
            root.picked(number - 1)
            event.accepted = true
        }
    }

    Item {
        id: header
        width: parent.width
        height: 78

        Column {
            anchors.left: parent.left
            anchors.leftMargin: 22
            anchors.right: closeButton.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                objectName: "pickerTitle"
                width: parent.width
                text: root.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.text
                font.pixelSize: 21
                font.bold: true
            }
            Text {
                objectName: "countLine"
                text: HomeFormat.sourceCountLine(root.count, root.health || [])
                color: AppTheme.muted
                font.pixelSize: 13
            }
        }
        IconButton {
            id: closeButton
            objectName: "closeButton"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            iconName: "close"
            radius: 18
            onClicked: root.dismissed()
        }
    }
    Rectangle {
        id: divider
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: AppTheme.divider
    }
    // The first working source takes the keyboard focus, unless the user already moved it.
    property bool focusMoved: false
    onFirstWorkingChanged: {
        if (firstWorking >= 0 && !focusMoved) {
            list.currentIndex = firstWorking
            list.positionViewAtIndex(firstWorking, ListView.Contain)
            if (list.currentItem)
                list.currentItem.forceActiveFocus()
        }
    }
    onLinksChanged: focusMoved = false
    ListView {
        id: list
        objectName: "sourceList"
        anchors.top: divider.bottom
        anchors.topMargin: 16
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        height: Math.max(0, Math.min(contentHeight, root.maxHeight - (header.height + 1 + 16 + 8)))
        spacing: 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.links
        delegate: SourceTile {
            required property int index
            required number
            required name
            required iconKind
            required lastWorked
            objectName: "sourceTile"
            width: list.width
            health: root.health && index < root.health.length ? root.health[index] : ({})
            menuEntries: root.menuEntries
            onTapped: root.picked(index)
            onPlayerChosen: player => root.pickedWith(index, player)
            onCopyChosen: root.copyRequested(index)
        }
        ScrollBar.vertical: ScrollBar {
            policy: list.contentHeight > list.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }
    }
}
