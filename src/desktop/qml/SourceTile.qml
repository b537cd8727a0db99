import QtQuick
import Tarvo.App

// One stream source in the picker: type badge, name and a chevron.
Rectangle {
    id: root
    // The link as the backend sent it; `number` counts from 1.
    property var link: ({})
    property int number: 1
    readonly property string name: HomeFormat.sourceTileName(link, number)
    readonly property string iconKind: HomeFormat.sourceTileIcon(link ? link.type : undefined)
    readonly property bool hovered: hover.hovered

    signal tapped()

    implicitHeight: 60
    radius: 14
    color: hovered ? "#1A2A42" : "#142034"
    border.width: 1
    border.color: hovered ? Qt.rgba(0.37, 0.64, 1, 0.55) : AppTheme.outline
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
    Text {
        objectName: "sourceName"
        anchors.left: badge.right
        anchors.leftMargin: 14
        anchors.right: chevron.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: root.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: AppTheme.text
        font.pixelSize: 15
        font.bold: true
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
