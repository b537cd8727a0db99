import QtQuick

// A centred failure message with a Retry button; under it, smaller, the technical detail.
Item {
    id: root
    property string text
    property string detail

    signal retry()

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 14

        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "wifi_off"
            size: 44
            color: AppTheme.muted
        }
        Text {
            objectName: "errorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 6
            elide: Text.ElideRight
            color: AppTheme.muted
            font.pixelSize: 14
        }
        Text {
            objectName: "errorDetail"
            visible: root.detail.length > 0 && root.detail !== root.text
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: AppTheme.dim
            font.pixelSize: 12
        }
        DialogButton {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Retry"
            iconName: "refresh"
            fill: AppTheme.accent
            tone: AppTheme.accentInk
            onClicked: root.retry()
        }
    }
}
