import QtQuick
import Qt5Compat.GraphicalEffects

// A monochrome picture (white on transparent) drawn in the given colour. The software
// renderer has no shader effects: there the picture shows untinted rather than not at all.
Item {
    id: root
    property url source
    property color color: AppTheme.text
    readonly property bool canTint: GraphicsInfo.api !== GraphicsInfo.Software

    implicitWidth: 20
    implicitHeight: 20

    Image {
        id: picture
        anchors.fill: parent
        source: root.source
        sourceSize: Qt.size(Math.ceil(root.width * 2), Math.ceil(root.height * 2))
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        visible: !root.canTint
    }
    ColorOverlay {
        anchors.fill: picture
        source: picture
        color: root.color
        visible: root.canTint
    }
}
