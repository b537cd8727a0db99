import QtQuick
import Tarvo.App

// The match header: the two teams with their logos, and between them the score (or "VS", or
// the hidden score of spoiler-free mode) over the LIVE badge or the kick-off time.
Rectangle {
    id: root
    property MatchDetailState detail

    implicitHeight: 170
    radius: 18
    color: AppTheme.card
    border.width: 1
    border.color: AppTheme.outline

    component TeamLogo: Item {
        id: logo
        property string source
        width: 58
        height: 58
        Image {
            id: picture
            objectName: "teamLogoImage"
            anchors.fill: parent
            source: logo.source
            visible: status === Image.Ready
            fillMode: Image.PreserveAspectFit
            sourceSize: Qt.size(116, 116)
            asynchronous: true
            smooth: true
            mipmap: true
        }
        Rectangle {
            objectName: "teamLogoPlaceholder"
            anchors.fill: parent
            visible: logo.source.length === 0 || picture.status === Image.Error
            radius: 14
            color: Qt.rgba(1, 1, 1, 0.06)
            MaterialIcon {
                anchors.centerIn: parent
                name: "sports_soccer"
                size: 28
                color: AppTheme.dim
            }
        }
    }

    // Both names share one size: the largest at which each fits the 120-wide column (16 at
    // most, 11 at least; below that a name is cut with an ellipsis).
    readonly property real columnWidth: 120
    TextMetrics {
        id: homeMetrics
        font.pixelSize: 16
        font.weight: Font.Bold
        text: root.detail ? root.detail.homeTeam : ""
    }
    TextMetrics {
        id: awayMetrics
        font.pixelSize: 16
        font.weight: Font.Bold
        text: root.detail ? root.detail.awayTeam : ""
    }
    readonly property int namePixelSize: {
        const widest = Math.max(homeMetrics.advanceWidth, awayMetrics.advanceWidth)
        const fitting = widest > columnWidth - 2 ? Math.floor(16 * (columnWidth - 2) / widest) : 16
        return Math.max(11, fitting)
    }

    component TeamColumn: Column {
        id: team
        property string name
        property string logo
        width: root.columnWidth
        spacing: 12
        TeamLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            source: team.logo
        }
        // One line in the size both names share.
        Text {
            objectName: "teamName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: team.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: AppTheme.text
            font.pixelSize: root.namePixelSize
            font.weight: Font.Bold
        }
    }

    TeamColumn {
        objectName: "homeColumn"
        anchors.left: parent.left
        anchors.leftMargin: Math.max(24, parent.width * 0.08)
        anchors.verticalCenter: parent.verticalCenter
        name: root.detail ? root.detail.homeTeam : ""
        logo: root.detail ? root.detail.homeLogo : ""
    }

    Column {
        anchors.centerIn: parent
        spacing: 10
        Text {
            objectName: "centreText"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !(root.detail && root.detail.scoreHidden)
            text: root.detail ? root.detail.centreText : ""
            textFormat: Text.PlainText
            color: AppTheme.text
            font.pixelSize: 36
            font.weight: Font.Black
        }
        // Spoiler-free mode: the score waits for a click, or Enter or Space.
        HiddenScore {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.detail ? root.detail.scoreHidden : false
            text: root.detail ? root.detail.centreText : ""
            fontSize: 16
            implicitHeight: 40
            onRevealRequested: root.detail.revealScore()
        }
        LiveBadge {
            objectName: "liveBadge"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.detail ? root.detail.isLive : false
        }
        Text {
            objectName: "timeLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.detail ? !root.detail.isLive : false
            text: root.detail ? root.detail.timeLabel : ""
            textFormat: Text.PlainText
            color: AppTheme.muted
            font.pixelSize: 14
        }
    }

    TeamColumn {
        objectName: "awayColumn"
        anchors.right: parent.right
        anchors.rightMargin: Math.max(24, parent.width * 0.08)
        anchors.verticalCenter: parent.verticalCenter
        name: root.detail ? root.detail.awayTeam : ""
        logo: root.detail ? root.detail.awayLogo : ""
    }
}
