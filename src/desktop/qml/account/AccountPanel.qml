import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The account section: the profile (or the sign-in card for guests) and the account's
// devices and spoiler-free mode on the left, the player settings on the right. Its decisions live in
// AccountPanelState.
Item {
    id: root
    required property DesktopServices services
    required property SessionController session
    readonly property alias panelState: panel

    signal loginRequested()
    signal logoutRequested()
    // A transient notice for the window; `kind` is a NoticeKind value.
    signal notice(string text, int kind)

    implicitHeight: Math.max(leftColumn.height, playerCard.height)

    AccountPanelState {
        id: panel
        services: root.services
        session: root.session
        onNotice: (text, kind) => root.notice(text, kind)
        onLoginRequested: root.loginRequested()
        onLogoutRequested: root.logoutRequested()
        onDialogsChanged: {
            if (notInstalledOpen)
                notInstalledDialog.open()
            else
                notInstalledDialog.close()
            if (confirmRemoveOpen)
                removeDialog.open()
            else
                removeDialog.close()
        }
    }

    Column {
        id: leftColumn
        anchors.left: parent.left
        anchors.right: playerCard.left
        anchors.rightMargin: 14
        spacing: 14

        GuestCard {
            objectName: "guestCard"
            visible: !panel.signedIn
            width: parent.width
            onSignInRequested: panel.showLoginPage()
        }
        ProfileCard {
            objectName: "profileCard"
            visible: panel.signedIn
            width: parent.width
            panel: panel
        }
        DevicesCard {
            objectName: "devicesCard"
            visible: panel.signedIn
            width: parent.width
            panel: panel
        }
        SpoilerCard {
            objectName: "spoilerCard"
            visible: root.services !== null
            width: parent.width
            rule: root.services ? root.services.spoilers : null
        }
    }

    PlayerCard {
        id: playerCard
        objectName: "playerCard"
        anchors.right: parent.right
        width: 360
        panel: panel
    }

    // A chosen outside player that is not installed.
    AppDialog {
        id: notInstalledDialog
        objectName: "notInstalledDialog"
        width: 440
        property bool answered: false
        onAboutToShow: answered = false
        onClosed: {
            if (!answered && panel.notInstalledOpen)
                panel.answerNotInstalled(false)
        }
        contentItem: Column {
            padding: 24
            spacing: 14
            Row {
                spacing: 10
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "warning"
                    size: 22
                    color: "#FFB833"
                }
                Text {
                    objectName: "notInstalledTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.notInstalledTitle
                    textFormat: Text.PlainText
                    color: AppTheme.text
                    font.pixelSize: 19
                    font.bold: true
                }
            }
            Text {
                width: notInstalledDialog.width - 48
                text: panel.notInstalledText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.muted
                font.pixelSize: 14
                lineHeight: 1.25
            }
            Item {
                width: 1
                height: 6
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 24
                spacing: 10
                DialogButton {
                    objectName: "notInstalledCancel"
                    text: "Cancel"
                    onClicked: notInstalledDialog.close()
                }
                DialogButton {
                    objectName: "downloadButton"
                    visible: panel.notInstalledHasDownload
                    text: "ဒေါင်းရန်"
                    iconName: "download"
                    fill: AppTheme.accent
                    tone: AppTheme.accentInk
                    onClicked: {
                        notInstalledDialog.answered = true
                        panel.answerNotInstalled(true)
                    }
                }
            }
        }
    }

    // Asks before a device is removed from the account.
    AppDialog {
        id: removeDialog
        objectName: "removeDeviceDialog"
        width: 420
        property bool answered: false
        onAboutToShow: answered = false
        onClosed: {
            if (!answered && panel.confirmRemoveOpen)
                panel.answerRemove(-1)
        }
        function answer(value) {
            answered = true
            panel.answerRemove(value)
        }
        contentItem: Column {
            padding: 24
            spacing: 14
            Text {
                text: "Remove device?"
                color: AppTheme.text
                font.pixelSize: 19
                font.bold: true
            }
            Text {
                objectName: "removeDeviceText"
                width: removeDialog.width - 48
                text: panel.confirmRemoveText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.muted
                font.pixelSize: 14
                lineHeight: 1.25
            }
            Item {
                width: 1
                height: 6
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 24
                spacing: 10
                DialogButton {
                    objectName: "removeCancel"
                    text: "Cancel"
                    onClicked: removeDialog.answer(0)
                }
                DialogButton {
                    objectName: "removeConfirm"
                    text: "Remove"
                    fill: AppTheme.error
                    tone: "#FFFFFF"
                    onClicked: removeDialog.answer(1)
                }
            }
        }
    }
}
