import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The page of one match: header, countdown and warning before kick-off, and the grid of its
// stream sources. Its decisions live in MatchDetailState; this file draws them.
Item {
    id: root
    required property DesktopServices services
    // A MatchModel from HomePageState.openedMatch(), or the match as a JSON map.
    required property var match
    readonly property alias detailState: detail

    // The back control; the view that pushed this page pops it.
    signal closeRequested()
    // Transient notices for the window; `kind` is a NoticeKind value.
    signal notice(string text, int kind)
    // The embedded page must open for a link; the view reports its end with
    // detailState.embedPageClosed().
    signal embedRequested(var link, string title)

    MatchDetailState {
        id: detail
        services: root.services
        match: root.match
        onNotice: (text, kind) => root.notice(text, kind)
        onEmbedRequested: (link, title) => root.embedRequested(link, title)
    }
    Component.onCompleted: detail.start()

    // Esc goes back and F5 or Ctrl+R refreshes, while no dialog is over the page.
    Shortcut {
        sequence: "Esc"
        enabled: root.StackView.status === StackView.Active && !detail.loadingDialog.open
        onActivated: root.closeRequested()
    }
    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        enabled: root.StackView.status === StackView.Active && !detail.loading
        onActivated: detail.refresh()
    }
    // B sets or removes the kick-off reminder, as on the match cards.
    Shortcut {
        sequence: "B"
        enabled: root.StackView.status === StackView.Active && !detail.loadingDialog.open
                 && detail.reminder.length > 0
        onActivated: detail.toggleReminder()
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    // The app bar: back, the league as title, refresh.
    Rectangle {
        id: appBar
        objectName: "detailAppBar"
        width: parent.width
        height: 64
        color: AppTheme.appBar
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: AppTheme.divider
        }
        IconButton {
            id: back
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tip: "Back (Esc)"
            onClicked: root.closeRequested()
        }
        Text {
            objectName: "detailTitle"
            anchors.left: back.right
            anchors.leftMargin: 16
            anchors.right: bell.left
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: detail.appBarTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppTheme.text
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        IconButton {
            id: bell
            objectName: "detailBell"
            anchors.right: refresh.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            visible: detail.reminder.length > 0
            width: visible ? implicitWidth : 0
            // In the Tab chain, with its ring while focused; Enter or Space rings it too.
            focusPolicy: Qt.TabFocus
            iconName: detail.reminder === "on" ? "notifications_active" : "notifications_none"
            iconColor: detail.reminder === "on" ? AppTheme.accent : hovered ? AppTheme.text : AppTheme.muted
            tip: detail.reminder === "on" ? "Remove the kick-off reminder (B)" : "Remind me before kick-off (B)"
            onClicked: detail.toggleReminder()
        }
        IconButton {
            id: refresh
            objectName: "detailRefresh"
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            iconName: "refresh"
            tip: "Refresh"
            enabled: !detail.loading
            onClicked: detail.refresh()
        }
    }

    Flickable {
        id: scroller
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.height + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: (scroller.width - width) / 2
            y: 24
            width: Math.min(900, scroller.width - 48)
            spacing: 20

            MatchHeader {
                objectName: "matchHeader"
                width: parent.width
                detail: detail
            }

            // One card: the section heading on top, the body below.
            Rectangle {
                id: card
                width: parent.width
                height: cardColumn.height
                radius: 18
                color: AppTheme.card
                border.width: 1
                border.color: AppTheme.outline
                clip: true

                Column {
                    id: cardColumn
                    width: parent.width

                    // The section heading.
                    Rectangle {
                        objectName: "streamSectionHeader"
                        width: parent.width
                        height: 52
                        color: AppTheme.cardRaised
                        Row {
                            anchors.left: parent.left
                            anchors.leftMargin: 18
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            MaterialIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "live_tv"
                                size: 20
                                color: AppTheme.accent
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "ကြည့်နိုင်သော လိုင်းများ"
                                color: AppTheme.text
                                font.pixelSize: 16
                                font.weight: Font.Bold
                            }
                        }
                    }

                    Loader {
                        objectName: "countdownLoader"
                        width: parent.width
                        active: detail.showCountdown
                        visible: active
                        sourceComponent: CountdownBanner {
                            objectName: "countdownBanner"
                            kickoff: detail.kickoff
                        }
                    }

                    // Streams open shortly before kick-off.
                    Rectangle {
                        objectName: "notLiveWarning"
                        visible: detail.isUpcoming
                        width: parent.width
                        height: visible ? warningText.implicitHeight + 24 : 0
                        color: Qt.rgba(1, 0.72, 0.2, 0.12)
                        Row {
                            anchors.left: parent.left
                            anchors.leftMargin: 18
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            MaterialIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "schedule"
                                size: 18
                                color: "#FFB833"
                            }
                            Text {
                                id: warningText
                                anchors.verticalCenter: parent.verticalCenter
                                width: card.width - 70
                                text: "ပွဲအချိန်စခါ နီးမှ လိုင်းများ အစုံကြည့်လို့ရပါမယ်"
                                wrapMode: Text.Wrap
                                color: "#FFC85C"
                                font.pixelSize: 14
                            }
                        }
                    }

                    MatchDetailBody {
                        objectName: "detailBody"
                        width: parent.width
                        detail: detail
                    }
                }
            }
        }
    }

    PlayerLoadingPopup {
        dialog: detail.loadingDialog
    }
}
