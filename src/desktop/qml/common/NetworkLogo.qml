import QtQuick

// A square logo loaded from a URL (already resolved, "" for none), fitted into the square.
// Shows a small ring while loading and the fallback without a URL or on failure.
Item {
    id: root
    property string source
    property real size: 40
    readonly property int status: picture.status

    width: size
    height: size

    Image {
        id: picture
        objectName: "logoImage"
        anchors.fill: parent
        source: root.source
        visible: status === Image.Ready
        fillMode: Image.PreserveAspectFit
        sourceSize: Qt.size(Math.ceil(root.size * 2), Math.ceil(root.size * 2))
        asynchronous: true
        smooth: true
        mipmap: true
    }
    Spinner {
        anchors.centerIn: parent
        running: picture.status === Image.Loading
        width: root.size * 0.4
        height: root.size * 0.4
    }
    LogoFallback {
        objectName: "logoFallback"
        visible: root.source.length === 0 || picture.status === Image.Error
        size: root.size
    }
}
