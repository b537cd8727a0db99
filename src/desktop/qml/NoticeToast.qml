import QtQuick

// A transient red notice at the bottom of the window; each show() replaces the last one and
// stays for `duration` milliseconds.
Item {
    id: root
    property int duration: 4000
    property string text

    function show(message) {
        text = message
        shown = true
        hideTimer.restart()
    }

    property bool shown: false

    implicitHeight: bubble.height
    width: parent ? parent.width : 0

    Timer {
        id: hideTimer
        interval: root.duration
        onTriggered: root.shown = false
    }

    Rectangle {
        id: bubble
        objectName: "notice"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(root.width - 48, Math.max(280, message.implicitWidth + 56))
        height: message.height + 28
        radius: 12
        color: AppTheme.error
        opacity: root.shown ? 1 : 0
        y: root.shown ? 0 : 16
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 180 }
        }
        Behavior on y {
            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
        }

        Row {
            anchors.centerIn: parent
            spacing: 10
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "error"
                size: 20
                color: "#FFFFFF"
            }
            Text {
                id: message
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, bubble.width - 56 - 30)
                text: root.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#FFFFFF"
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
    }
}
