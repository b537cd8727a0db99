import QtQuick
import Tarvo.App

// The lower part of the streams card: loading, the failure with a retry, no streams yet, or
// the grid of stream tiles.
Item {
    id: root
    property MatchDetailState detail
    readonly property string state: detail ? detail.bodyState : "loading"

    readonly property real margin: 14
    readonly property real gap: 10
    readonly property real available: Math.max(0, width - 2 * margin)
    readonly property int columns: Math.max(1, Math.ceil((available + gap) / (210 + gap)))
    readonly property real tileWidth: (available - gap * (columns - 1)) / columns

    implicitHeight: state === "streams" ? grid.height + 2 * margin : 260
    height: implicitHeight

    Column {
        objectName: "loadingState"
        visible: root.state === "loading"
        anchors.centerIn: parent
        spacing: 14
        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 32
            running: parent.visible
        }
        Text {
            text: "Fetching streams…"
            color: AppTheme.muted
            font.pixelSize: 14
        }
    }

    Column {
        objectName: "errorState"
        visible: root.state === "error"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 460)
        spacing: 12
        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "wifi_off"
            size: 40
            color: AppTheme.muted
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Stream ဖတ်မရပါ"
            color: AppTheme.text
            font.pixelSize: 17
            font.weight: Font.Bold
        }
        Text {
            objectName: "detailErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.detail ? root.detail.errorText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            color: AppTheme.muted
            font.pixelSize: 12
        }
        DialogButton {
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "ထပ်ကြိုးစားမည်"
            iconName: "refresh"
            fill: AppTheme.accent
            tone: AppTheme.accentInk
            onClicked: root.detail.refresh()
        }
    }

    Column {
        objectName: "emptyState"
        visible: root.state === "empty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 460)
        spacing: 12
        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "link_off"
            size: 40
            color: AppTheme.muted
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Stream မရှိသေးပါ"
            color: AppTheme.text
            font.pixelSize: 17
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "ပွဲ မစမီ နည်းနည်း ကြိုပြီး ပြန်ကြည့်ပေးပါ"
            wrapMode: Text.Wrap
            color: AppTheme.muted
            font.pixelSize: 14
        }
        DialogButton {
            objectName: "emptyRefreshButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Refresh"
            iconName: "refresh"
            onClicked: root.detail.refresh()
        }
    }

    // The first working source takes the keyboard focus.
    readonly property int firstWorking: detail ? detail.health.offeredFirst : -1
    onFirstWorkingChanged: {
        const tile = firstWorking >= 0 ? tileRepeater.itemAt(firstWorking) : null
        if (tile)
            tile.forceActiveFocus()
    }
    Grid {
        id: grid
        objectName: "streamGrid"
        visible: root.state === "streams"
        x: root.margin
        y: root.margin
        columns: root.columns
        spacing: root.gap
        Repeater {
            id: tileRepeater
            // The model stays while the body changes state: a tile's delegate lives as long
            // as its link is listed, so focus, menus and hover survive updates of other rows.
            model: root.detail ? root.detail.tiles : null
            StreamTile {
                required property int index
                required number
                required name
                required iconKind
                required opening
                required lastWorked
                objectName: "streamTile" + index
                width: root.tileWidth
                health: root.detail && root.detail.health.statuses.length > index
                        ? root.detail.health.statuses[index] : ({})
                menuEntries: root.detail.tileMenu
                onTapped: root.detail.openTile(index)
                onPlayerChosen: player => root.detail.openTileWith(index, player)
                onCopyChosen: root.detail.copyTileAddress(index)
            }
        }
    }
}
