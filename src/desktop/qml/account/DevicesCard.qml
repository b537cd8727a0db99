import QtQuick
import Tarvo.App

// The account's signed-in devices, each with its removal (not this device's own).
Rectangle {
    id: root
    property AccountPanelState panel

    height: column.height
    radius: 18
    color: AppTheme.card
    border.width: 1
    border.color: AppTheme.outline

    Column {
        id: column
        width: parent.width

        Item {
            width: parent.width
            height: 72
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "devices"
                    size: 24
                    color: AppTheme.accent
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        text: "Signed-in devices"
                        color: AppTheme.text
                        font.pixelSize: 17
                        font.weight: Font.Bold
                    }
                    Text {
                        objectName: "devicesLine"
                        text: root.panel ? root.panel.devicesLine : ""
                        textFormat: Text.PlainText
                        color: AppTheme.muted
                        font.pixelSize: 13
                    }
                }
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: AppTheme.divider
        }
        Text {
            objectName: "noDevices"
            visible: !root.panel || root.panel.devices.count === 0
            width: parent.width
            height: 64
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "No devices registered"
            color: AppTheme.muted
            font.pixelSize: 14
        }
        // A row changes alone (its removal starting, ending, or the device leaving the list).
        Repeater {
            model: root.panel ? root.panel.devices : null
            Column {
                id: entry
                required property int index
                required property string deviceId
                required property string deviceModel
                required property string subtitle
                required property string icon
                required property bool thisDevice
                required property bool removing
                required property bool removable
                width: column.width
                Rectangle {
                    visible: entry.index > 0
                    width: parent.width
                    height: 1
                    color: AppTheme.divider
                }
                DeviceRow {
                    objectName: "deviceRow" + entry.index
                    width: parent.width
                    deviceModel: entry.deviceModel
                    subtitle: entry.subtitle
                    icon: entry.icon
                    thisDevice: entry.thisDevice
                    removing: entry.removing
                    removable: entry.removable
                    onRemoveRequested: root.panel.removeDevice(entry.deviceId)
                }
            }
        }
    }
}
