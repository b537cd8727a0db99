import QtQuick

// The red "LIVE" tag with a pulsing dot.
Rectangle {
    id: root
    implicitWidth: row.implicitWidth + 16
    implicitHeight: 22
    radius: 11
    color: Qt.rgba(1, 0.3, 0.26, 0.16)
    border.width: 1
    border.color: Qt.rgba(1, 0.3, 0.26, 0.55)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            radius: 3.5
            color: AppTheme.live
            // Only a badge on screen pulses: hidden ones (every card has one) stay still.
            SequentialAnimation on opacity {
                running: root.visible
                loops: Animation.Infinite
                NumberAnimation { to: 0.35; duration: 700; easing.type: Easing.InOutSine }
                NumberAnimation { to: 1; duration: 700; easing.type: Easing.InOutSine }
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "LIVE"
            color: "#FF6B63"
            font.pixelSize: 11
            font.bold: true
            font.letterSpacing: 0.8
        }
    }
}
