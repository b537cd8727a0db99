import QtQuick
import QtQuick.Controls.Basic

// The channels of a tab as a grid of cards, built lazily. The model has `name` and `logoUrl`
// roles.
Item {
    id: root
    property var model
    readonly property int count: model ? model.count : 0
    readonly property alias view: grid

    signal channelClicked(int index)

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
        text: "No channels"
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

        delegate: Item {
            required property int index
            required property string name
            required property string logoUrl
            width: grid.cellWidth
            height: grid.cellHeight

            ChannelCard {
                objectName: "channelCard"
                y: 4
                width: root.tileWidth
                height: root.tileHeight
                name: parent.name
                logoUrl: parent.logoUrl
                onClicked: root.channelClicked(parent.index)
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
