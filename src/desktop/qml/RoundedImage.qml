import QtQuick
import Qt5Compat.GraphicalEffects

// A picture clipped to a rectangle with rounded corners.
Item {
    id: root
    property url source
    property real radius: 8
    property int fillMode: Image.PreserveAspectCrop
    readonly property int status: picture.status

    Image {
        id: picture
        anchors.fill: parent
        source: root.source
        fillMode: root.fillMode
        sourceSize: Qt.size(Math.ceil(root.width * 2), Math.ceil(root.height * 2))
        asynchronous: true
        smooth: true
        mipmap: true
        visible: false
    }
    Rectangle {
        id: mask
        anchors.fill: parent
        radius: root.radius
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        source: picture
        maskSource: mask
    }
}
