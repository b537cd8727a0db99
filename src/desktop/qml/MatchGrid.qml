import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The matches of a tab as a grid of cards, built lazily as they scroll into view. The model
// has a `card` role (HomeFormat.matchCard of each match).
Item {
    id: root
    property var model
    readonly property int count: model ? model.count : 0
    readonly property alias view: grid

    signal matchClicked(int index)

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
        text: "No matches"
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

        delegate: Item {
            required property int index
            required property var card
            width: grid.cellWidth
            height: grid.cellHeight

            MatchCard {
                objectName: "matchCard"
                y: 4
                width: root.tileWidth
                height: root.tileHeight
                card: parent.card
                onClicked: root.matchClicked(parent.index)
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
