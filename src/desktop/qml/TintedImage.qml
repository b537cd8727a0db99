import QtQuick
import Qt5Compat.GraphicalEffects

// A monochrome picture (white on transparent) drawn in the given colour.
Item {
    id: root
    property url source
    property color color: AppTheme.text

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
        visible: false
    }
    ColorOverlay {
        anchors.fill: picture
        source: picture
        color: root.color
    }
}
