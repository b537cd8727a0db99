import QtQuick

// A monochrome picture of assets/images (white on transparent) drawn in the given colour. The
// colour is applied when the picture is read (image://tinted), without a shader effect: on a
// software renderer an effect costs a shader compile in the first frame that shows it.
Item {
    id: root
    property url source
    property color color: AppTheme.text
    readonly property string fileName: root.source.toString().split("/").pop()

    implicitWidth: 20
    implicitHeight: 20

    Image {
        id: picture
        anchors.fill: parent
        source: root.fileName.length > 0
                ? "image://tinted/" + root.color.toString().substring(1) + "/" + root.fileName
                : ""
        sourceSize: Qt.size(Math.ceil(root.width * 2), Math.ceil(root.height * 2))
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
    }
}
