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

    // One of a row of choices: Tab reaches it, Left and Right move along its row, Enter or
    // Space choose it; a ring shows while it has the keyboard.
    component WindowCountButton: AbstractButton {
        id: countButton
        property bool chosen: false
        property int fontSize: 15
        // Its row (a Repeater) and place in it, for the arrow keys.
        property Repeater group: null
        property int position: 0
        implicitHeight: 38
        // Room around the label, so the longest ("At kick-off") never meets the edges.
        leftPadding: 10
        rightPadding: 10
        implicitWidth: leftPadding + rightPadding + label.implicitWidth
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        Keys.onReturnPressed: countButton.clicked()
        Keys.onEnterPressed: countButton.clicked()
        function focusNeighbour(step) {
            const other = group ? group.itemAt(position + step) : null
            if (other)
                other.forceActiveFocus(Qt.TabFocusReason)
        }
        Keys.onLeftPressed: focusNeighbour(-1)
        Keys.onRightPressed: focusNeighbour(1)
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        background: Rectangle {
            radius: 10
            color: countButton.chosen ? AppTheme.accent : countButton.hovered ? "#1C2B42" : "#142034"
            border.width: countButton.activeFocus ? 2 : countButton.chosen ? 0 : 1
            border.color: countButton.activeFocus ? (countButton.chosen ? AppTheme.text : AppTheme.accent)
                                                  : AppTheme.outline
            Behavior on color {
                ColorAnimation { duration: 150 }
            }
        }
        contentItem: Text {
            id: label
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
                id: playerTiles
                model: root.panel ? root.panel.players : null
                // Rows change in place: a choice updates two tiles and their transitions play.
                PlayerTile {
                    required property int index
                    required property int player
                    required label
                    required iconSource
                    required chosen
                    objectName: "playerTile_" + player
                    x: 14
                    width: column.width - 28
                    onTapped: root.panel.selectPlayer(player)
                    // Up and Down move between the players.
                    Keys.onUpPressed: {
                        const above = playerTiles.itemAt(index - 1)
                        if (above)
                            above.forceActiveFocus(Qt.TabFocusReason)
                    }
                    Keys.onDownPressed: {
                        const below = playerTiles.itemAt(index + 1)
                        if (below)
                            below.forceActiveFocus(Qt.TabFocusReason)
                    }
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
                    id: countButtons
                    model: 4
                    WindowCountButton {
                        required property int index
                        objectName: "windowCount" + (index + 1)
                        width: (counts.width - 3 * counts.spacing) / 4
                        group: countButtons
                        position: index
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

        // A player window moves to another source of the match or channel when its stream stops.
        Item {
            width: parent.width
            height: 56
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 18
                anchors.right: switchSourcesSwitch.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "swap_horiz"
                    size: 20
                    color: AppTheme.muted
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 30
                    wrapMode: Text.WordWrap
                    text: "Switch to another source when one stops"
                    color: AppTheme.text
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
            Switch {
                id: switchSourcesSwitch
                objectName: "switchSourcesSwitch"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                checked: root.panel ? root.panel.switchSources : true
                onToggled: root.panel.setSwitchSources(checked)
                indicator: Rectangle {
                    implicitWidth: 42
                    implicitHeight: 24
                    x: switchSourcesSwitch.leftPadding
                    y: (switchSourcesSwitch.height - height) / 2
                    radius: height / 2
                    color: switchSourcesSwitch.checked ? AppTheme.accent : "#2A3A52"
                    border.width: switchSourcesSwitch.visualFocus ? 2 : 0
                    border.color: AppTheme.text
                    Behavior on color {
                        ColorAnimation { duration: AppTheme.hoverMs }
                    }
                    Rectangle {
                        x: switchSourcesSwitch.checked ? parent.width - width - 3 : 3
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        radius: 9
                        color: switchSourcesSwitch.checked ? AppTheme.accentInk : "#8A9BB5"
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
                // Each button is as wide as its label and padding, and the room left over is
                // shared equally.
                readonly property real natural: {
                    let sum = 0
                    for (let i = 0; i < leadButtons.count; ++i) {
                        const button = leadButtons.itemAt(i)
                        sum += button ? button.implicitWidth : 0
                    }
                    return sum
                }
                readonly property real extra: leadButtons.count > 0
                    ? Math.max(0, width - (leadButtons.count - 1) * spacing - natural) / leadButtons.count : 0
                Repeater {
                    id: leadButtons
                    model: root.panel ? root.panel.reminderLeadChoices : []
                    WindowCountButton {
                        required property var modelData
                        required property int index
                        objectName: "reminderLead" + modelData.minutes
                        width: implicitWidth + leads.extra
                        group: leadButtons
                        position: index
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
