import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// Spoiler-free mode: its switch (the same state as the app bar's), and whose scores it hides:
// every team's, or only those of the teams listed. Every control is reached with Tab.
Rectangle {
    id: root
    property SpoilerRule rule

    height: column.height
    radius: 18
    color: AppTheme.card
    border.width: 1
    border.color: AppTheme.outline

    component Choice: RadioButton {
        id: choice
        focusPolicy: Qt.TabFocus
        Keys.onReturnPressed: choice.clicked()
        Keys.onEnterPressed: choice.clicked()
        indicator: Rectangle {
            implicitWidth: 20
            implicitHeight: 20
            x: choice.leftPadding
            y: (choice.height - height) / 2
            radius: 10
            color: "transparent"
            border.width: 2
            border.color: choice.checked ? AppTheme.accent : AppTheme.muted
            Rectangle {
                anchors.centerIn: parent
                width: 10
                height: 10
                radius: 5
                color: AppTheme.accent
                visible: choice.checked
            }
        }
        contentItem: Text {
            leftPadding: choice.indicator.width + choice.spacing
            verticalAlignment: Text.AlignVCenter
            text: choice.text
            color: AppTheme.text
            font.pixelSize: 14
        }
        FocusRing {
            ringRadius: 8
        }
    }

    Column {
        id: column
        width: parent.width
        bottomPadding: 16

        Item {
            width: parent.width
            height: 72
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.right: accountSpoilerSwitch.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "visibility_off"
                    size: 24
                    color: AppTheme.accent
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        text: "Spoiler-free mode"
                        color: AppTheme.text
                        font.pixelSize: 17
                        font.weight: Font.Bold
                    }
                    Text {
                        text: "Scores stay hidden until you click them."
                        color: AppTheme.muted
                        font.pixelSize: 13
                    }
                }
            }
            SpoilerSwitch {
                id: accountSpoilerSwitch
                objectName: "accountSpoilerSwitch"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                rule: root.rule
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: AppTheme.divider
        }
        Column {
            x: 20
            width: parent.width - 40
            topPadding: 12
            spacing: 8

            Choice {
                objectName: "spoilerAllTeams"
                text: "Hide scores for all teams"
                checked: root.rule ? root.rule.allTeams : true
                onClicked: root.rule.setAllTeams(true)
            }
            Choice {
                id: listedChoice
                objectName: "spoilerListedTeams"
                text: "Only for these teams"
                checked: root.rule ? !root.rule.allTeams : false
                onClicked: root.rule.setAllTeams(false)
            }
            // One team a line (or separated by commas); kept when it loses the focus or on Save.
            TextArea {
                id: teamsField
                objectName: "spoilerTeams"
                width: parent.width
                height: Math.max(72, implicitHeight)
                enabled: root.rule ? !root.rule.allTeams : false
                opacity: enabled ? 1 : 0.5
                placeholderText: "Team names, one a line"
                placeholderTextColor: AppTheme.dim
                text: root.rule ? root.rule.teamsText : ""
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                color: AppTheme.text
                font.pixelSize: 14
                // Tab moves on rather than typing a tab.
                KeyNavigation.priority: KeyNavigation.BeforeItem
                KeyNavigation.tab: saveTeams
                KeyNavigation.backtab: listedChoice
                background: Rectangle {
                    radius: 10
                    color: Qt.rgba(1, 1, 1, 0.04)
                    border.width: teamsField.activeFocus ? 2 : 1
                    border.color: teamsField.activeFocus ? AppTheme.accent : AppTheme.fieldOutline
                }
                onActiveFocusChanged: {
                    if (!activeFocus && root.rule && enabled)
                        root.rule.setTeamsText(text)
                }
            }
            DialogButton {
                id: saveTeams
                objectName: "saveSpoilerTeams"
                enabled: teamsField.enabled
                text: "Save teams"
                iconName: "check"
                onClicked: root.rule.setTeamsText(teamsField.text)
            }
        }
    }
}
