import QtQuick

// Asks before signing out. Only "Logout" answers yes (confirmed()); "Cancel", Escape or a
// click outside answer no.
AppDialog {
    id: root
    signal confirmed()

    width: 400

    contentItem: Column {
        padding: 24
        spacing: 14

        Row {
            spacing: 10
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "logout"
                size: 22
                color: AppTheme.error
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Logout"
                color: AppTheme.text
                font.pixelSize: 20
                font.bold: true
            }
        }
        Text {
            width: root.width - 48
            text: "အကောင့်ထွက်ရန် သေချာပါသလား?"
            wrapMode: Text.Wrap
            color: AppTheme.muted
            font.pixelSize: 15
            lineHeight: 1.2
        }
        Item {
            width: root.width - 48
            height: 10
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 24
            spacing: 10
            DialogButton {
                objectName: "cancelButton"
                text: "Cancel"
                onClicked: root.close()
            }
            DialogButton {
                objectName: "logoutButton"
                text: "Logout"
                iconName: "logout"
                fill: AppTheme.error
                tone: "#FFFFFF"
                onClicked: {
                    root.close()
                    root.confirmed()
                }
            }
        }
    }
}
