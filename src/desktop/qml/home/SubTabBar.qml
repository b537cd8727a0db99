import QtQuick
import QtQuick.Controls.Basic

// The strip of a section's tabs above its grid; scrolls sideways when the tabs do not fit.
Item {
    id: root
    property var labels: []
    property int currentIndex: 0

    signal tabClicked(int index)

    implicitHeight: 44

    // Under the tabs, so the selected tab's underline covers it.
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: AppTheme.divider
    }
    ListView {
        id: strip
        objectName: "tabStrip"
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: root.labels
        delegate: SubTab {
            required property int index
            required property string modelData
            label: modelData
            selected: index === root.currentIndex
            onClicked: root.tabClicked(index)
        }
        ScrollBar.horizontal: ScrollBar {
            policy: strip.contentWidth > strip.width ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            height: 4
        }
    }
}
