import QtQuick
import Qt5Compat.GraphicalEffects
import Tarvo.App

// One match of the grid. `card` is what HomeFormat.matchCard describes: the layout, texts,
// image URLs and badge of the match.
Item {
    id: root
    property var card: ({})
    // The kick-off reminder's bell: "on", "off", or "" when the match offers none.
    property string reminder: ""
    readonly property string layout: card.layout || "singleTitle"
    readonly property bool live: card.isLive === true
    readonly property bool hovered: hover.hovered || activeFocus

    signal clicked()
    signal bellClicked()
    // The hidden score was clicked (or pressed with the keyboard): show it.
    signal scoreRevealRequested()

    activeFocusOnTab: true
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_B && event.modifiers === Qt.NoModifier && root.reminder.length > 0) {
            root.bellClicked()
            event.accepted = true
        }
    }

    implicitWidth: 360
    implicitHeight: 210

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: root.clicked()
    }

    // The lift on hover moves the face and its shadow together.
    Item {
        id: face
        width: parent.width
        height: parent.height
        y: root.hovered ? -3 : 0
        Behavior on y {
            NumberAnimation { duration: AppTheme.hoverMs; easing.type: Easing.OutCubic }
        }

        RectangularGlow {
            anchors.fill: frame
            anchors.topMargin: 8
            glowRadius: 18
            spread: 0.1
            cornerRadius: frame.radius + glowRadius
            color: root.live ? Qt.rgba(1, 0.3, 0.26, 0.22) : Qt.rgba(0, 0, 0, 0.55)
            opacity: root.hovered ? 1 : 0
            Behavior on opacity {
                NumberAnimation { duration: AppTheme.hoverMs }
            }
        }

        Rectangle {
            id: frame
            anchors.fill: parent
            radius: 16
            color: root.hovered ? AppTheme.cardRaised : AppTheme.card
            border.width: root.activeFocus ? 2.5 : root.hovered ? 1.5 : 1
            border.color: root.live ? (root.hovered ? AppTheme.live : Qt.rgba(1, 0.3, 0.26, 0.45))
                                    : root.hovered ? AppTheme.accent : AppTheme.outline
            Behavior on color {
                ColorAnimation { duration: AppTheme.hoverMs }
            }
            Behavior on border.color {
                ColorAnimation { duration: AppTheme.hoverMs }
            }
        }

        // Header: league logo and name, then the badge or the kick-off time.
        Item {
            id: header
            width: parent.width
            height: 44
            clip: true

            // A live card's header is tinted red; the rectangle reaches below the clip so only
            // its top corners are round.
            Rectangle {
                visible: root.live
                width: parent.width
                height: parent.height + radius
                radius: frame.radius
                color: Qt.rgba(1, 0.3, 0.26, root.hovered ? 0.16 : 0.1)
            }

            Row {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.right: badgeSlot.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                NetworkLogo {
                    id: leagueLogo
                    anchors.verticalCenter: parent.verticalCenter
                    visible: (root.card.leagueLogoUrl || "").length > 0
                    size: 24
                    source: root.card.leagueLogoUrl || ""
                }
                Text {
                    objectName: "leagueName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - (leagueLogo.visible ? leagueLogo.width + parent.spacing : 0)
                    text: root.card.leagueNameMarkup || root.card.leagueName || ""
                    textFormat: root.card.leagueNameMarkup ? Text.StyledText : Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: "#C9D4E3"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }

            IconButton {
                id: bell
                objectName: "bellButton"
                // The card itself takes the focus; B sets the reminder.
                focusPolicy: Qt.NoFocus
                visible: root.reminder.length > 0
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 30
                implicitHeight: 30
                radius: 15
                iconSize: 18
                iconName: root.reminder === "on" ? "notifications_active" : "notifications_none"
                iconColor: root.reminder === "on" ? AppTheme.accent : hovered ? AppTheme.text : AppTheme.muted
                tip: root.reminder === "on" ? "Remove the kick-off reminder" : "Remind me before kick-off"
                onClicked: root.bellClicked()
            }
            Item {
                id: badgeSlot
                anchors.right: bell.visible ? bell.left : parent.right
                anchors.rightMargin: bell.visible ? 6 : 14
                anchors.verticalCenter: parent.verticalCenter
                width: liveBadge.visible ? liveBadge.implicitWidth
                     : highlightBadge.visible ? highlightBadge.implicitWidth
                     : timeLabel.visible ? timeLabel.implicitWidth : 0
                height: 22

                LiveBadge {
                    id: liveBadge
                    objectName: "liveBadge"
                    anchors.right: parent.right
                    visible: root.card.badge === "live"
                }
                HighlightBadge {
                    id: highlightBadge
                    objectName: "highlightBadge"
                    anchors.right: parent.right
                    visible: root.card.badge === "highlight"
                }
                Text {
                    id: timeLabel
                    objectName: "timeLabel"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.card.badge === "time"
                    text: root.card.timeLabel || ""
                    textFormat: Text.PlainText
                    color: AppTheme.accent
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
            }
        }
        Rectangle {
            id: divider
            anchors.top: header.bottom
            x: 1
            width: parent.width - 2
            height: 1
            color: root.live ? Qt.rgba(1, 0.3, 0.26, 0.25) : AppTheme.divider
        }

        // Body, in the layout the match's data allows.
        Item {
            id: body
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 14
            anchors.topMargin: 10
            anchors.bottomMargin: 12

            // Team layout: date, then home team, score circle, away team.
            Column {
                objectName: "teamBody"
                visible: root.layout === "team"
                anchors.centerIn: parent
                width: parent.width
                spacing: 12

                Text {
                    objectName: "dateLabel"
                    visible: text.length > 0
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.card.dateLabel || ""
                    textFormat: Text.PlainText
                    color: AppTheme.text
                    font.pixelSize: 13
                    font.bold: true
                }
                Item {
                    width: parent.width
                    height: Math.max(homeCell.implicitHeight, 48)

                    TeamCell {
                        id: homeCell
                        objectName: "homeTeam"
                        anchors.left: parent.left
                        anchors.right: scoreCircle.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        logoUrl: root.card.homeLogoUrl || ""
                        name: root.card.homeTeam || ""
                        markup: root.card.homeTeamMarkup || ""
                    }
                    Rectangle {
                        id: scoreCircle
                        readonly property bool scoreHidden: root.card.scoreHidden === true
                        anchors.centerIn: parent
                        // level with the team logos
                        anchors.verticalCenterOffset: 20 - homeCell.implicitHeight / 2
                        width: scoreHidden ? hiddenScore.implicitWidth : 48
                        height: 48
                        radius: 24
                        color: scoreHidden ? "transparent" : "#FFFFFF"

                        // Spoiler-free mode: Tab from the card reaches it.
                        HiddenScore {
                            id: hiddenScore
                            anchors.centerIn: parent
                            visible: scoreCircle.scoreHidden
                            text: root.card.centreText || ""
                            onRevealRequested: {
                                // The focus stays on the card once the pill is gone.
                                if (activeFocus)
                                    root.forceActiveFocus()
                                root.scoreRevealRequested()
                            }
                        }
                        Text {
                            objectName: "centreText"
                            visible: !scoreCircle.scoreHidden
                            anchors.centerIn: parent
                            width: parent.width - 6
                            horizontalAlignment: Text.AlignHCenter
                            text: root.card.centreText || ""
                            textFormat: Text.PlainText
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 9
                            elide: Text.ElideRight
                            color: "#0A1424"
                            font.pixelSize: 15
                            font.weight: Font.Black
                        }
                    }
                    TeamCell {
                        objectName: "awayTeam"
                        anchors.left: scoreCircle.right
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        logoUrl: root.card.awayLogoUrl || ""
                        name: root.card.awayTeam || ""
                        markup: root.card.awayTeamMarkup || ""
                    }
                }
            }

            // Poster layout: a 16:7 poster, the title, the date.
            Item {
                objectName: "posterBody"
                visible: root.layout === "poster"
                anchors.fill: parent

                Column {
                    anchors.centerIn: parent
                    width: parent.width
                    spacing: 6

                    Item {
                        id: posterFrame
                        anchors.horizontalCenter: parent.horizontalCenter
                        readonly property real textRoom: posterTitle.height + (posterDate.visible ? posterDate.height + 6 : 0) + 6
                        height: Math.min(parent.width * 7 / 16, body.height - textRoom)
                        width: height * 16 / 7

                        RoundedImage {
                            id: poster
                            objectName: "posterImage"
                            anchors.fill: parent
                            radius: 10
                            source: root.layout === "poster" ? (root.card.posterUrl || "") : ""
                            visible: status === Image.Ready
                        }
                        Spinner {
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            running: poster.status === Image.Loading
                        }
                        LogoFallback {
                            objectName: "posterFallback"
                            anchors.centerIn: parent
                            size: 48
                            visible: (root.card.posterUrl || "").length === 0 || poster.status === Image.Error
                        }
                    }
                    Text {
                        id: posterTitle
                        objectName: "posterTitle"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: root.card.titleMarkup || root.card.title || ""
                        textFormat: root.card.titleMarkup ? Text.StyledText : Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: AppTheme.text
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    Text {
                        id: posterDate
                        objectName: "posterDate"
                        visible: text.length > 0
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: root.card.dateLabel || ""
                        textFormat: Text.PlainText
                        color: AppTheme.muted
                        font.pixelSize: 12
                    }
                }
            }

            // Single-title layout: the date, then the title in up to two lines.
            Column {
                objectName: "singleTitleBody"
                visible: root.layout === "singleTitle"
                anchors.centerIn: parent
                width: parent.width
                spacing: 10

                Text {
                    objectName: "singleDate"
                    visible: text.length > 0
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.card.dateLabel || ""
                    textFormat: Text.PlainText
                    color: AppTheme.muted
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "singleTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.card.titleMarkup || root.card.title || ""
                    textFormat: root.card.titleMarkup ? Text.StyledText : Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: AppTheme.text
                    font.pixelSize: 19
                    font.bold: true
                    lineHeight: 1.1
                }
            }
        }
    }
}
