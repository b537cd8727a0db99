import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// One signed-in device: its platform icon, model, platform and last activity, and its
// remove button (a ring while it is being removed; nothing for this device). The remove
// button is in the Tab chain, shows a ring while it has the keyboard, and Enter or Space
// press it.
Item {
    id: root
    property string deviceModel
    property string subtitle
    property string icon: "devices"
    property bool thisDevice: false
    property bool removing: false
    property bool removable: false
    signal removeRequested()

    height: 64

    Rectangle {
        id: iconBox
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: 38
        height: 38
        radius: 10
        color: root.thisDevice ? Qt.rgba(0.37, 0.64, 1, 0.22) : Qt.rgba(1, 1, 1, 0.05)
        border.width: root.thisDevice ? 1 : 0
        border.color: Qt.rgba(0.37, 0.64, 1, 0.6)
        MaterialIcon {
            objectName: "platformIcon"
            anchors.centerIn: parent
            name: root.icon || "devices"
            size: 20
            color: root.thisDevice ? AppTheme.accent : AppTheme.muted
        }
    }

    Column {
        anchors.left: iconBox.right
        anchors.leftMargin: 14
        anchors.right: trailing.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Row {
            width: parent.width
            spacing: 8
            Text {
                objectName: "deviceModel"
                width: Math.min(implicitWidth, parent.width - (thisPill.visible ? thisPill.width + 8 : 0))
                text: root.deviceModel
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.text
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Rectangle {
                id: thisPill
                objectName: "thisDevicePill"
                visible: root.thisDevice
                width: pillText.implicitWidth + 14
                height: 20
                radius: 10
                color: Qt.rgba(0.37, 0.64, 1, 0.18)
                Text {
                    id: pillText
                    anchors.centerIn: parent
                    text: "This device"
                    color: AppTheme.accent
                    font.pixelSize: 11
                    font.weight: Font.Bold
                }
            }
        }
        Text {
            objectName: "deviceSubtitle"
            width: parent.width
            text: root.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppTheme.muted
            font.pixelSize: 12
        }
    }

    Item {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        width: 34
        height: 34
        Spinner {
            objectName: "removingSpinner"
            anchors.centerIn: parent
            width: 18
            height: 18
            color: AppTheme.error
            running: root.removing
        }
        AbstractButton {
            id: removeBtn
            objectName: "removeButton"
            anchors.fill: parent
            visible: root.removable
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            Keys.onReturnPressed: removeBtn.clicked()
            Keys.onEnterPressed: removeBtn.clicked()
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: "Remove"
            ToolTip.delay: 500
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
            onClicked: root.removeRequested()
            background: Rectangle {
                radius: 9
                color: removeBtn.hovered ? Qt.rgba(1, 0.3, 0.26, 0.26) : Qt.rgba(1, 0.3, 0.26, 0.08)
                border.width: removeBtn.activeFocus ? 2 : 0
                border.color: AppTheme.accent
                Behavior on color {
                    ColorAnimation { duration: AppTheme.hoverMs }
                }
            }
            contentItem: Item {
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "delete"
                    size: 18
                    color: removeBtn.hovered ? "#FF6B63" : Qt.rgba(1, 0.42, 0.39, 0.8)
                }
            }
        }
    }
}
