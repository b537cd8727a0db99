import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// Where streams open and how many Rivex Player windows may be open at once.
Rectangle {
    id: root
    property AccountPanelState panel

    height: column.height
    radius: 18
    color: AppTheme.card
    border.width: 1
    border.color: AppTheme.outline

    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: AppTheme.divider
    }

    component WindowCountButton: AbstractButton {
        id: countButton
        property bool chosen: false
        property int fontSize: 15
        implicitHeight: 38
        hoverEnabled: true
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        background: Rectangle {
            radius: 10
            color: countButton.chosen ? AppTheme.accent : countButton.hovered ? "#1C2B42" : "#142034"
            border.width: countButton.activeFocus ? 2 : countButton.chosen ? 0 : 1
            border.color: countButton.activeFocus ? AppTheme.text : AppTheme.outline
            Behavior on color {
                ColorAnimation { duration: 150 }
            }
        }
        contentItem: Text {
            text: countButton.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: countButton.chosen ? AppTheme.accentInk : AppTheme.text
            font.pixelSize: countButton.fontSize
            font.weight: Font.Bold
        }
    }

    Column {
        id: column
        width: parent.width

        Item {
            width: parent.width
            height: 72
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 38
                    height: 38
                    radius: 11
                    color: Qt.rgba(0.37, 0.64, 1, 0.16)
                    MaterialIcon {
                        anchors.centerIn: parent
                        name: "play_arrow"
                        size: 22
                        color: AppTheme.accent
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        text: "Player"
                        color: AppTheme.text
                        font.pixelSize: 17
                        font.weight: Font.Bold
                    }
                    Text {
                        text: "Choose where to open streams"
                        color: AppTheme.muted
                        font.pixelSize: 13
                    }
                }
            }
        }
        Divider {}

        Column {
            width: parent.width
            topPadding: 14
            bottomPadding: 14
            spacing: 6
            Repeater {
                model: root.panel ? root.panel.players : []
                PlayerTile {
                    required property var modelData
                    objectName: "playerTile_" + modelData.player
                    x: 14
                    width: column.width - 28
                    label: modelData.label
                    iconSource: modelData.iconSource
                    chosen: modelData.chosen
                    onTapped: root.panel.selectPlayer(modelData.player)
                }
            }
        }
        Divider {}

        Column {
            width: parent.width
            padding: 18
            spacing: 12
            Row {
                spacing: 10
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "web_asset"
                    size: 20
                    color: AppTheme.muted
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Max Rivex Windows"
                    color: AppTheme.text
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
            Row {
                id: counts
                width: column.width - 36
                spacing: 6
                Repeater {
                    model: 4
                    WindowCountButton {
                        required property int index
                        objectName: "windowCount" + (index + 1)
                        width: (counts.width - 3 * counts.spacing) / 4
                        text: String(index + 1)
                        chosen: root.panel ? root.panel.maxRivexWindows === index + 1 : false
                        onClicked: root.panel.selectMaxRivexWindows(index + 1)
                    }
                }
            }
        }
        Divider {}

        // Source tiles show whether each source works.
        Item {
            width: parent.width
            height: 56
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "network_check"
                    size: 20
                    color: AppTheme.muted
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Check sources before playing"
                    color: AppTheme.text
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
            Switch {
                id: checkSwitch
                objectName: "checkSourcesSwitch"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                checked: root.panel ? root.panel.checkSources : true
                onToggled: root.panel.setCheckSources(checked)
                indicator: Rectangle {
                    implicitWidth: 42
                    implicitHeight: 24
                    x: checkSwitch.leftPadding
                    y: (checkSwitch.height - height) / 2
                    radius: height / 2
                    color: checkSwitch.checked ? AppTheme.accent : "#2A3A52"
                    border.width: checkSwitch.visualFocus ? 2 : 0
                    border.color: AppTheme.text
                    Behavior on color {
                        ColorAnimation { duration: AppTheme.hoverMs }
                    }
                    Rectangle {
                        x: checkSwitch.checked ? parent.width - width - 3 : 3
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        radius: 9
                        color: checkSwitch.checked ? AppTheme.accentInk : "#8A9BB5"
                        Behavior on x {
                            NumberAnimation { duration: AppTheme.hoverMs; easing.type: Easing.OutCubic }
                        }
                    }
                }
            }
        }
        Divider {}

        // How long before kick-off a reminder comes.
        Column {
            x: 18
            width: parent.width - 36
            topPadding: 14
            bottomPadding: 14
            spacing: 10
            Row {
                spacing: 10
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "notifications"
                    size: 20
                    color: AppTheme.muted
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Remind me before kick-off"
                    color: AppTheme.text
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
            Row {
                id: leads
                width: parent.width
                spacing: 8
                Repeater {
                    model: root.panel ? root.panel.reminderLeadChoices : []
                    WindowCountButton {
                        required property var modelData
                        objectName: "reminderLead" + modelData.minutes
                        width: (leads.width - 3 * leads.spacing) / 4
                        text: modelData.label
                        fontSize: 13
                        chosen: root.panel ? root.panel.reminderLead === modelData.minutes : false
                        onClicked: root.panel.setReminderLead(modelData.minutes)
                    }
                }
            }
        }
        Divider {}

        Row {
            x: 18
            height: 48
            spacing: 8
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "info"
                size: 16
                color: AppTheme.muted
            }
            Text {
                objectName: "playerDescription"
                anchors.verticalCenter: parent.verticalCenter
                text: root.panel ? root.panel.playerDescription : ""
                textFormat: Text.PlainText
                color: AppTheme.muted
                font.pixelSize: 13
            }
        }
    }
}
