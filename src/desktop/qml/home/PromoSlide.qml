import QtQuick

// One page of the carousel: the cover image filling the page. A slide with a link zooms
// slightly under the pointer and opens its link on a click.
Item {
    id: root
    property string coverUrl
    property bool hasLink: false
    readonly property bool hovered: hover.hovered
    readonly property int status: cover.status

    signal activated()

    clip: true

    HoverHandler {
        id: hover
        enabled: root.hasLink
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        enabled: root.hasLink
        onTapped: root.activated()
    }

    Image {
        id: cover
        objectName: "coverImage"
        anchors.fill: parent
        source: root.coverUrl
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        smooth: true
        scale: root.hasLink && root.hovered ? 1.012 : 1
        Behavior on scale {
            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
        }
    }

    Rectangle {
        objectName: "brokenCover"
        anchors.fill: parent
        visible: cover.status === Image.Error
        color: AppTheme.surface
        MaterialIcon {
            anchors.centerIn: parent
            name: "broken_image"
            size: 48
            color: AppTheme.dim
        }
    }
}
