import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// A source's check status on its tile: a coloured dot and the status's label ("Checking",
// "0.4 s", "403", "time-out", "Not checked"), with a wrench when the source plays only with
// the app's stream helper. `health` is one map of SourceHealthState.statuses.
Row {
    id: root
    property var health: ({})
    // Only the dot (and the wrench), where a tile has no room for the label.
    property bool compact: false
    readonly property string state: health && health.state ? health.state : "unchecked"
    readonly property string label: health && health.label ? health.label : ""
    // The width with the label shown, whether or not it is.
    readonly property real fullWidth: 8 + spacing + labelText.implicitWidth
                                      + (helpIcon.visible ? spacing + helpIcon.width : 0)

    property int fontSize: 12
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
        id: labelText
        objectName: "healthLabel"
        anchors.verticalCenter: parent.verticalCenter
        visible: !root.compact
        text: root.label
        textFormat: Text.PlainText
        color: root.state === "fails" ? AppTheme.error : AppTheme.muted
        font.pixelSize: root.fontSize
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
