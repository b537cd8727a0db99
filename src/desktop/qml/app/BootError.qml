import QtQuick

// The final screen of a start-up that failed.
Rectangle {
    property alias text: message.text
    color: AppTheme.background

    Text {
        id: message
        objectName: "bootErrorText"
        anchors.centerIn: parent
        width: Math.min(520, parent.width - 48)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: AppTheme.error
        font.pixelSize: 15
    }
}
