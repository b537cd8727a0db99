import QtQuick
import Qt5Compat.GraphicalEffects

// The app's own kick-off reminder, shown when the desktop has no notification service:
// the match, its league and kick-off, with "Open match" and a close button.
Item {
    id: root
    // {title, body}; empty while no reminder waits.
    property var notice: ({})
    readonly property bool shown: notice && notice.title !== undefined

    signal openRequested()
    signal dismissed()

    visible: shown
    width: 360
    height: content.implicitHeight + 32

    RectangularGlow {
        anchors.fill: panel
        glowRadius: 16
        spread: 0.1
        cornerRadius: panel.radius + glowRadius
        color: Qt.rgba(0, 0, 0, 0.5)
    }
    Rectangle {
        id: panel
        anchors.fill: parent
        radius: 14
        color: AppTheme.dialog
        border.width: 1
        border.color: AppTheme.accent
    }
    Column {
        id: content
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 8
        Row {
            spacing: 10
            width: parent.width
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "notifications_active"
                size: 22
                color: AppTheme.accent
            }
            Text {
                objectName: "reminderTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 32 - 40
                text: root.shown ? root.notice.title : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.text
                font.pixelSize: 15
                font.bold: true
            }
        }
        Text {
            objectName: "reminderBody"
            width: parent.width
            text: root.shown ? root.notice.body : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.muted
            font.pixelSize: 13
        }
        DialogButton {
            objectName: "openReminder"
            text: "Open match"
            iconName: "sports_soccer"
            onClicked: root.openRequested()
        }
    }
    IconButton {
        objectName: "dismissReminder"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        implicitWidth: 28
        implicitHeight: 28
        radius: 14
        iconSize: 16
        iconName: "close"
        tip: "Dismiss"
        onClicked: root.dismissed()
    }
}
