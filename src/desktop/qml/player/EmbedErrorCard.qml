import QtQuick
import QtQuick.Controls.Basic

// The embedded page's failure: what went wrong, with Retry and Back.
Rectangle {
    id: root
    property string message
    signal retry()
    signal back()

    width: 480
    implicitHeight: column.implicitHeight + 56
    radius: 18
    color: AppTheme.surface
    border.width: 1
    border.color: AppTheme.divider

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 56
        spacing: 14

        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "warning_amber"
            size: 44
            color: "#FFB547"
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Failed to load"
            textFormat: Text.PlainText
            color: AppTheme.text
            font.family: AppTheme.fontFamily
            font.pixelSize: 20
            font.bold: true
        }
        Text {
            objectName: "embedErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.message
            // Outside text (an engine or page description): never markup.
            textFormat: Text.PlainText
            color: AppTheme.muted
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            wrapMode: Text.Wrap
            maximumLineCount: 6
            elide: Text.ElideRight
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            topPadding: 6
            DialogButton {
                objectName: "embedRetryButton"
                text: "Retry"
                iconName: "refresh"
                fill: AppTheme.accent
                tone: "white"
                onClicked: root.retry()
            }
            DialogButton {
                objectName: "embedBackButton"
                text: "Back"
                iconName: "arrow_back"
                onClicked: root.back()
            }
        }
    }
}
