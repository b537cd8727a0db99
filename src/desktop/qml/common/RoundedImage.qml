import QtQuick
import Qt5Compat.GraphicalEffects

// A picture clipped to a rectangle with rounded corners (square corners under the software
// renderer, which has no shader effects).
Item {
    id: root
    property url source
    property real radius: 8
    property int fillMode: Image.PreserveAspectCrop
    readonly property int status: picture.status
    readonly property bool canMask: GraphicsInfo.api !== GraphicsInfo.Software

    clip: !canMask

    Image {
        id: picture
        anchors.fill: parent
        source: root.source
        fillMode: root.fillMode
        sourceSize: Qt.size(Math.ceil(root.width * 2), Math.ceil(root.height * 2))
        asynchronous: true
        smooth: true
        mipmap: true
        visible: !root.canMask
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
        visible: root.canMask
    }
}
