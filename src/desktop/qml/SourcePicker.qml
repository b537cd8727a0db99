import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The body of the source dialog: the channel's title, how many sources it offers, and one
// tile per link. A tile answers picked(index); the close button answers dismissed().
Item {
    id: root
    property string title
    // The links as the backend sent them (maps with `name` and `type`).
    property var links: []
    readonly property int count: links ? links.length : 0

    signal picked(int index)
    signal dismissed()

    implicitHeight: header.height + 1 + list.height + 16 + 8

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
                text: HomeFormat.sourceCountLine(root.count)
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
    ListView {
        id: list
        objectName: "sourceList"
        anchors.top: divider.bottom
        anchors.topMargin: 16
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        height: Math.min(contentHeight, 440)
        spacing: 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.links
        delegate: SourceTile {
            required property int index
            required property var modelData
            objectName: "sourceTile"
            width: list.width
            link: modelData
            number: index + 1
            onTapped: root.picked(index)
        }
        ScrollBar.vertical: ScrollBar {
            policy: list.contentHeight > list.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }
    }
}
