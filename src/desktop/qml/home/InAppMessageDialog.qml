import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The configuration's announcement: an optional cover, the title with a close cross, the
// text, and "ပိတ်မည်" with an optional action button. Open while the home page's state says
// so; a click outside closes it too.
AppDialog {
    id: root
    property AnnouncementState announcement
    readonly property var message: announcement ? announcement.message : ({})
    readonly property string coverUrl: message.coverUrl || ""
    readonly property bool hasAction: (message.actionText || "").length > 0
    property bool pictureFailed: false

    width: 460
    radius: 20

    onAboutToShow: pictureFailed = false
    onClosed: {
        if (announcement && announcement.open)
            announcement.close()
    }

    // Made while its state is already open (the page makes it on first use).
    Component.onCompleted: {
        if (root.announcement && root.announcement.open)
            root.open()
    }

    Connections {
        target: root.announcement
        function onChanged() {
            if (root.announcement.open)
                root.open()
            else
                root.close()
        }
    }

    background: Item {
        // A deep shadow under the card.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -10
            anchors.topMargin: 0
            anchors.bottomMargin: -18
            radius: root.radius + 10
            color: Qt.rgba(0, 0, 0, 0.35)
        }
        Rectangle {
            anchors.fill: parent
            radius: root.radius
            color: AppTheme.dialog
            border.width: 1
            border.color: AppTheme.outline
        }
    }

    contentItem: Column {
        id: body
        width: root.width

        // The cover, 16:9, its top corners following the card's.
        Item {
            objectName: "messageCover"
            width: parent.width
            height: shown ? width * 9 / 16 : 0
            readonly property bool shown: root.coverUrl.length > 0 && !root.pictureFailed
            visible: shown
            clip: true
            // Taller by the radius, with the lower rounding cut off: only the top corners
            // follow the card's.
            RoundedImage {
                id: cover
                anchors.fill: parent
                anchors.bottomMargin: -root.radius
                source: root.coverUrl
                radius: root.radius
                fillMode: Image.PreserveAspectCrop
                visible: status === Image.Ready
                onStatusChanged: {
                    if (status === Image.Error)
                        root.pictureFailed = true
                }
            }
        }

        Item {
            width: parent.width
            height: titleRow.height + (coverShown() ? 16 : 24)
            function coverShown() {
                return root.coverUrl.length > 0 && !root.pictureFailed
            }
            Row {
                id: titleRow
                objectName: "messageTitleRow"
                x: 24
                y: parent.coverShown() ? 16 : 24
                width: parent.width - 48
                spacing: 12
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 4
                    height: 22
                    radius: 2
                    color: AppTheme.accent
                }
                Text {
                    objectName: "messageTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 4 - 36 - 24
                    text: root.message.title || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppTheme.text
                    font.pixelSize: 19
                    font.weight: Font.Bold
                }
                IconButton {
                    objectName: "messageClose"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "close"
                    radius: 18
                    onClicked: root.close()
                }
            }
        }

        Text {
            objectName: "messageContent"
            visible: text.length > 0
            x: 24
            width: parent.width - 48
            topPadding: 12
            text: root.message.content || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.muted
            font.pixelSize: 14
            lineHeight: 1.45
        }

        Row {
            id: buttons
            x: 24
            topPadding: 20
            bottomPadding: 24
            width: parent.width - 48
            spacing: 10
            DialogButton {
                objectName: "messageDismiss"
                width: root.hasAction ? (buttons.width - buttons.spacing) / 2 : buttons.width
                text: "ပိတ်မည်"
                onClicked: root.close()
            }
            DialogButton {
                objectName: "messageAction"
                visible: root.hasAction
                width: (buttons.width - buttons.spacing) / 2
                text: root.message.actionText || ""
                fill: AppTheme.accent
                tone: AppTheme.accentInk
                onClicked: root.announcement.runAction()
            }
        }
    }
}
