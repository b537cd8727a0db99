import QtQuick
import Tarvo.App

// What a guest sees instead of the account cards: a hint and the way to sign in.
Rectangle {
    id: root
    signal signInRequested()

    height: column.height + 56
    radius: 18
    color: AppTheme.card
    border.width: 1
    border.color: AppTheme.outline

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 56
        spacing: 14
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            radius: 32
            color: Qt.rgba(0.37, 0.64, 1, 0.14)
            MaterialIcon {
                anchors.centerIn: parent
                name: "person"
                size: 34
                color: AppTheme.accent
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Not signed in"
            color: AppTheme.text
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Sign in to watch every stream\nand to manage your account and devices."
            wrapMode: Text.Wrap
            color: AppTheme.muted
            font.pixelSize: 14
            lineHeight: 1.2
        }
        DialogButton {
            objectName: "guestSignIn"
            width: parent.width
            text: "Sign in"
            iconName: "login"
            fill: AppTheme.accent
            tone: AppTheme.accentInk
            onClicked: root.signInRequested()
        }
    }
}
