import QtQuick
import Tarvo.App

// A transient notice at the bottom of the window; each show() replaces the last one and
// stays for `duration` milliseconds. Errors are red with a warning sign; confirmations
// (NoticeKind.Neutral) are dark with an accent edge and a check. A notice may carry one
// action button (`actionText`); it stays longer, and while the button has the keyboard focus
// or the pointer, so that it can be reached.
Item {
    id: root
    property int duration: 4000
    property int actionDuration: 12000
    property string text
    property string actionText
    property int kind: NoticeKind.Error
    readonly property bool neutral: kind === NoticeKind.Neutral
    readonly property bool hasAction: actionText.length > 0

    signal actionTriggered()

    function show(message, noticeKind, action) {
        text = message
        kind = noticeKind === undefined ? NoticeKind.Error : noticeKind
        actionText = action === undefined ? "" : action
        shown = true
        hideTimer.restart()
    }
    function hide() {
        shown = false
        actionText = ""
    }

    property bool shown: false

    implicitHeight: bubble.height
    width: parent ? parent.width : 0

    Timer {
        id: hideTimer
        interval: root.hasAction ? root.actionDuration : root.duration
        onTriggered: {
            if (actionButton.activeFocus || actionButton.hovered)
                restart()
            else
                root.hide()
        }
    }

    Rectangle {
        id: bubble
        objectName: "notice"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(root.width - 48,
                        Math.max(280, message.implicitWidth + 56
                                          + (root.hasAction ? actionButton.implicitWidth + 16 : 0)))
        height: Math.max(message.height, root.hasAction ? actionButton.height : 0) + 28
        radius: 12
        color: root.neutral ? AppTheme.cardRaised : AppTheme.error
        border.width: root.neutral ? 1 : 0
        border.color: AppTheme.accent
        opacity: root.shown ? 1 : 0
        y: root.shown ? 0 : 16
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 180 }
        }
        Behavior on y {
            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
        }

        Row {
            anchors.centerIn: parent
            spacing: 10
            MaterialIcon {
                objectName: "noticeIcon"
                anchors.verticalCenter: parent.verticalCenter
                name: root.neutral ? "check_circle" : "error"
                size: 20
                color: root.neutral ? AppTheme.accent : "#FFFFFF"
            }
            Text {
                id: message
                objectName: "noticeText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, bubble.width - 56 - 30
                                                   - (root.hasAction ? actionButton.implicitWidth + 16 : 0))
                text: root.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#FFFFFF"
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            DialogButton {
                id: actionButton
                objectName: "noticeAction"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.hasAction
                enabled: root.shown && root.hasAction
                implicitHeight: 36
                text: root.actionText
                iconName: "play_arrow"
                tone: "#FFFFFF"
                fill: Qt.rgba(1, 1, 1, 0.18)
                Accessible.name: root.actionText
                onClicked: {
                    root.hide()
                    root.actionTriggered()
                }
            }
        }
    }
}
