import QtQuick
import QtQuick.Controls.Basic

// The channels of a tab as a grid of cards, built lazily. The model has the roles of
// ChannelListModel. Tab reaches the grid as one stop; the arrow keys move the focus ring
// from card to card, Enter plays, S stars, the menu key opens the card's menu.
Item {
    id: root
    property var model
    readonly property int count: model ? model.count : 0
    readonly property alias view: grid
    // What the grid says when it has no cards.
    property string emptyText: "No channels"

    signal channelClicked(int index)
    signal starClicked(int index)

    readonly property real tileMaxWidth: 160
    readonly property real tileHeight: 170
    readonly property real gap: 12
    readonly property real sideMargin: 32
    readonly property real available: Math.max(0, width - 2 * sideMargin)
    readonly property int columns: Math.max(1, Math.ceil((available + gap) / (tileMaxWidth + gap)))
    readonly property real tileWidth: (available - gap * (columns - 1)) / columns

    EmptyState {
        objectName: "noChannels"
        anchors.fill: parent
        visible: root.count === 0
        iconName: "tv"
        text: root.emptyText
    }

    GridView {
        id: grid
        objectName: "channelGridView"
        visible: root.count > 0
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
            required property string name
            required property string nameMarkup
            required property string logoUrl
            required property bool favourite
            required property bool canStar
            required property bool missing
            width: grid.cellWidth
            height: grid.cellHeight

            ChannelCard {
                id: card
                objectName: "channelCard"
                y: 4
                width: root.tileWidth
                height: root.tileHeight
                focus: true
                name: cell.name
                nameMarkup: cell.nameMarkup
                logoUrl: cell.logoUrl
                favourite: cell.favourite
                canStar: cell.canStar
                missing: cell.missing
                onClicked: root.channelClicked(cell.index)
                onStarClicked: root.starClicked(cell.index)
                onMenuRequested: (x, y) => {
                    cardMenu.row = cell.index
                    cardMenu.favourite = cell.favourite
                    cardMenu.missing = cell.missing
                    cardMenu.canStar = cell.canStar
                    cardMenu.popup(card, x, y)
                }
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

    AppMenu {
        id: cardMenu
        objectName: "channelMenu"
        property int row: -1
        property bool favourite: false
        property bool missing: false
        property bool canStar: true
        menuWidth: 240

        AppMenuItem {
            objectName: "menuPlay"
            text: "Play"
            iconName: "play_circle_filled"
            enabled: !cardMenu.missing
            onTriggered: root.channelClicked(cardMenu.row)
        }
        AppMenuItem {
            objectName: "menuFavourite"
            text: cardMenu.favourite || cardMenu.missing ? "Remove from favourites" : "Add to favourites"
            iconName: cardMenu.favourite || cardMenu.missing ? "star" : "star_border"
            enabled: cardMenu.canStar
            onTriggered: root.starClicked(cardMenu.row)
        }
    }
}
