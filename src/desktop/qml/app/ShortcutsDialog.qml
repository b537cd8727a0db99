import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The list of keyboard shortcuts ("?" or the account menu). Esc, the button or a click
// outside closes it.
AppDialog {
    id: root
    objectName: "shortcutsDialog"
    width: 560

    onOpened: closeButton.forceActiveFocus()

    contentItem: Column {
        padding: 24
        spacing: 12

        Row {
            spacing: 10
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "keyboard"
                size: 24
                color: AppTheme.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Keyboard shortcuts"
                textFormat: Text.PlainText
                color: AppTheme.text
                font.pixelSize: 20
                font.bold: true
            }
        }
        Repeater {
            objectName: "shortcutLines"
            model: HomeFormat.keyboardShortcuts()
            delegate: Row {
                required property var modelData
                spacing: 16
                Rectangle {
                    width: 150
                    height: 28
                    radius: 6
                    color: AppTheme.field
                    border.width: 1
                    border.color: AppTheme.fieldOutline
                    Text {
                        anchors.centerIn: parent
                        text: modelData.keys
                        textFormat: Text.PlainText
                        color: AppTheme.text
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: root.width - 48 - 150 - 16
                    text: modelData.action
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppTheme.muted
                    font.pixelSize: 14
                }
            }
        }
        Item {
            width: root.width - 48
            height: 40
            DialogButton {
                id: closeButton
                objectName: "closeShortcuts"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                text: "Close"
                onClicked: root.close()
            }
        }
    }
}
