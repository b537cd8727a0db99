import QtQuick
import QtQuick.Controls.Basic

// One navigation entry of the app bar: an icon (font glyph or tinted picture) and a label in
// a pill. The selected entry is a white pill with black content.
AbstractButton {
    id: root
    property string label
    property string iconName
    property url iconSource
    property bool selected: false
    readonly property color contentColor: selected ? "#000000" : hovered ? "#DCE4F0" : AppTheme.muted

    implicitHeight: 36
    implicitWidth: content.implicitWidth + 32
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

    background: Rectangle {
        radius: height / 2
        color: root.selected ? "#FFFFFF" : root.hovered ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0)
        Behavior on color {
            ColorAnimation { duration: AppTheme.hoverMs }
        }
    }

    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 8

            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.iconName.length > 0
                name: root.iconName
                size: 19
                color: root.contentColor
                Behavior on color {
                    ColorAnimation { duration: AppTheme.hoverMs }
                }
            }
            TintedImage {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.iconName.length === 0
                width: 18
                height: 18
                source: root.iconSource
                color: root.contentColor
                Behavior on color {
                    ColorAnimation { duration: AppTheme.hoverMs }
                }
            }
            Text {
                objectName: "navLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: root.label
                color: root.contentColor
                font.pixelSize: 14
                font.bold: root.selected
                Behavior on color {
                    ColorAnimation { duration: AppTheme.hoverMs }
                }
            }
        }
    }

    // The keyboard focus ring.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -2
        radius: height / 2
        color: "transparent"
        border.width: 2
        border.color: AppTheme.accent
        visible: root.activeFocus
    }
}
