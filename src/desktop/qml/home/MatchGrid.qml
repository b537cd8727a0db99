import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The matches of a tab as a grid of cards, built lazily as they scroll into view. The model
// has the roles of MatchListModel. Tab reaches the grid as one stop; the arrow keys move the
// focus ring from card to card, Enter opens, B sets or removes the kick-off reminder.
Item {
    id: root
    property var model
    readonly property int count: model ? model.count : 0
    readonly property alias view: grid
    // What the grid says when it has no cards.
    property string emptyText: "No matches"

    signal matchClicked(int index)
    signal bellClicked(int index)

    readonly property real tileMaxWidth: 400
    readonly property real tileHeight: 210
    readonly property real gap: 16
    readonly property real sideMargin: 32
    readonly property real available: Math.max(0, width - 2 * sideMargin)
    readonly property int columns: Math.max(1, Math.ceil((available + gap) / (tileMaxWidth + gap)))
    readonly property real tileWidth: (available - gap * (columns - 1)) / columns

    EmptyState {
        objectName: "noMatches"
        anchors.fill: parent
        visible: root.count === 0
        iconName: "sports_soccer"
        text: root.emptyText
    }

    GridView {
        id: grid
        objectName: "matchGridView"
        visible: root.count > 0
        // The trailing gap of the last column lies outside the right margin.
        x: root.sideMargin
        width: root.available + root.gap
        height: parent.height
        topMargin: 4
        bottomMargin: 40
        cellWidth: root.tileWidth + root.gap
        cellHeight: root.tileHeight + root.gap
        model: root.model
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        cacheBuffer: 200
        reuseItems: true
        activeFocusOnTab: true
        keyNavigationEnabled: true
        highlightFollowsCurrentItem: false
        // Arriving with the keyboard lands on a card, even after the list was replaced.
        onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0

        delegate: FocusScope {
            id: cell
            required property int index
            required property var card
            required property string reminder
            width: grid.cellWidth
            height: grid.cellHeight

            MatchCard {
                objectName: "matchCard"
                y: 4
                width: root.tileWidth
                height: root.tileHeight
                focus: true
                card: cell.card
                reminder: cell.reminder
                // The opened card is the one the focus returns to when its page closes.
                onClicked: {
                    grid.currentIndex = cell.index
                    root.matchClicked(cell.index)
                }
                onBellClicked: root.bellClicked(cell.index)
                onScoreRevealRequested: root.model.revealScore(cell.index)
            }
        }

        ScrollBar.vertical: ScrollBar {
            parent: root
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            anchors.rightMargin: 6
        }
    }
}
