import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// A source's check status on its tile: a coloured dot and the status's label ("Checking",
// "0.4 s", "403", "time-out", "Not checked"), with a wrench when the source plays only with
// the app's stream helper. `health` is one map of SourceHealthState.statuses.
Row {
    id: root
    property var health: ({})
    readonly property string state: health && health.state ? health.state : "unchecked"

    spacing: 5
    ToolTip.visible: helpIcon.visible && helpHover.hovered
    ToolTip.text: "Plays through the app's stream helper"
    ToolTip.delay: 400

    Rectangle {
        objectName: "healthDot"
        anchors.verticalCenter: parent.verticalCenter
        width: 8
        height: 8
        radius: 4
        color: root.state === "works" ? "#3DDC84"
             : root.state === "fails" ? AppTheme.error
             : root.state === "checking" ? "#FFB833" : AppTheme.muted
        opacity: root.state === "unchecked" ? 0.5 : 1
    }
    Text {
        objectName: "healthLabel"
        anchors.verticalCenter: parent.verticalCenter
        text: root.health && root.health.label ? root.health.label : ""
        textFormat: Text.PlainText
        color: root.state === "fails" ? AppTheme.error : AppTheme.muted
        font.pixelSize: 12
    }
    MaterialIcon {
        id: helpIcon
        objectName: "healthHelp"
        anchors.verticalCenter: parent.verticalCenter
        visible: root.health ? root.health.needsHelp === true : false
        name: "build"
        size: 13
        color: AppTheme.muted
        HoverHandler {
            id: helpHover
        }
    }
}
