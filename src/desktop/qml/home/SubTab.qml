import QtQuick
import QtQuick.Controls.Basic

// One tab of the sub-tab bar: its label, accent and underlined while selected.
AbstractButton {
    id: root
    property string label
    property bool selected: false

    implicitHeight: 44
    // Sized for the bold label, so choosing a tab never moves the others.
    implicitWidth: boldMetrics.advanceWidth + 36
    hoverEnabled: true
    // Reached with Tab; Enter or Space chooses it.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    // The arrows move along the row like Tab.
    Keys.onLeftPressed: root.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
    Keys.onRightPressed: root.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    TextMetrics {
        id: boldMetrics
        text: root.label
        font.pixelSize: 14
        font.bold: true
    }

    contentItem: Item {
        Text {
            id: labelText
            objectName: "tabLabel"
            anchors.centerIn: parent
            text: root.label
            textFormat: Text.PlainText
            color: root.selected ? AppTheme.accent : root.hovered ? "#DCE4F0" : AppTheme.muted
            font.pixelSize: 14
            font.bold: root.selected
            Behavior on color {
                ColorAnimation { duration: AppTheme.hoverMs }
            }
        }
    }
    background: Item {
        Rectangle {
            objectName: "tabUnderline"
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - 20
            height: 2
            radius: 1
            color: AppTheme.accent
            visible: root.selected
        }
    }

    // The keyboard focus ring.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -2
        radius: 8
        color: "transparent"
        border.width: 2
        border.color: AppTheme.accent
        visible: root.activeFocus
    }
}
