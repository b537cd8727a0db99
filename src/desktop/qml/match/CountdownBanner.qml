import QtQuick
import Tarvo.App

// The time left to kick-off, hours (not reduced to a day), minutes and seconds, updated
// every second until kick-off.
Rectangle {
    id: root
    property alias kickoff: countdown.kickoff
    readonly property alias countdown: countdown

    height: 76
    color: Qt.rgba(0.37, 0.64, 1, 0.08)

    CountdownState {
        id: countdown
    }

    component TimeCell: Column {
        property string value
        property string caption
        spacing: 2
        Text {
            objectName: "cellValue"
            anchors.horizontalCenter: parent.horizontalCenter
            text: parent.value
            color: AppTheme.text
            font.pixelSize: 26
            font.weight: Font.Black
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: parent.caption
            color: AppTheme.muted
            font.pixelSize: 10
            font.letterSpacing: 1
        }
    }

    component Separator: Text {
        text: ":"
        color: AppTheme.dim
        font.pixelSize: 24
        font.weight: Font.Bold
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "timer"
            size: 22
            color: AppTheme.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "ပွဲ မစမီ"
            color: AppTheme.text
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 22
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        TimeCell {
            objectName: "hoursCell"
            value: countdown.hours
            caption: "HRS"
        }
        Separator {}
        TimeCell {
            objectName: "minutesCell"
            value: countdown.minutes
            caption: "MIN"
        }
        Separator {}
        TimeCell {
            objectName: "secondsCell"
            value: countdown.seconds
            caption: "SEC"
        }
    }
}
