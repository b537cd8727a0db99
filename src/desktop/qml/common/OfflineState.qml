import QtQuick
import Tarvo.App

// The service could not be reached: what happened, and a Retry. The page also tries again
// by itself when the network comes back.
Item {
    id: root
    property string detail
    signal retry()

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        spacing: 12
        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "cloud_off"
            size: 48
            color: AppTheme.muted
        }
        Text {
            objectName: "offlineTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Cannot reach the service"
            color: AppTheme.text
            font.pixelSize: 19
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Check your internet connection. The app tries again by itself when the network is back."
            wrapMode: Text.Wrap
            color: AppTheme.muted
            font.pixelSize: 14
        }
        Text {
            objectName: "offlineDetail"
            visible: text.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: AppTheme.dim
            font.pixelSize: 12
        }
        DialogButton {
            objectName: "offlineRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Retry"
            iconName: "refresh"
            fill: AppTheme.accent
            tone: AppTheme.accentInk
            onClicked: root.retry()
        }
    }
}
