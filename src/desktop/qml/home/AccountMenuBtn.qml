import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The app bar's account button for a signed-in user and its drop-down menu. The menu's
// choices leave as menuSelected("settings" | "restart" | "logout").
AbstractButton {
    id: root
    // The account's name; undefined when the account has none.
    property var accountName
    property string versionText
    readonly property string initial: HomeFormat.accountInitial(accountName)
    readonly property string shownName: HomeFormat.accountName(accountName)
    readonly property alias menu: menu

    signal menuSelected(string value)

    implicitHeight: 38
    implicitWidth: row.implicitWidth + 18
    hoverEnabled: true
    // Reached with Tab; Enter, Return or Space presses it.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    onClicked: menu.opened ? menu.close() : menu.open()

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    background: Rectangle {
        radius: height / 2
        color: root.hovered || menu.opened ? Qt.rgba(1, 1, 1, 0.09) : Qt.rgba(1, 1, 1, 0.04)
        border.width: 1
        border.color: menu.opened ? Qt.rgba(0.37, 0.64, 1, 0.6) : Qt.rgba(1, 1, 1, 0.09)
        Behavior on color {
            ColorAnimation { duration: AppTheme.hoverMs }
        }
    }

    FocusRing {
        ringRadius: root.height / 2
    }

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8

            Avatar {
                objectName: "buttonAvatar"
                anchors.verticalCenter: parent.verticalCenter
                size: 28
                initial: root.initial
            }
            Text {
                objectName: "buttonName"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 120)
                text: root.shownName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.text
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "expand_more"
                size: 18
                color: AppTheme.muted
                rotation: menu.opened ? 180 : 0
                Behavior on rotation {
                    NumberAnimation { duration: AppTheme.hoverMs }
                }
            }
        }
    }

    AppMenu {
        id: menu
        y: root.height + 8
        x: root.width - width
        menuWidth: 260

        // Header: cannot be chosen.
        Item {
            implicitWidth: 260
            implicitHeight: 64
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Avatar {
                    objectName: "headerAvatar"
                    anchors.verticalCenter: parent.verticalCenter
                    size: 40
                    initial: root.initial
                }
                Text {
                    objectName: "headerName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 180
                    text: root.shownName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: AppTheme.text
                    font.pixelSize: 16
                    font.bold: true
                }
            }
        }
        AppMenuSeparator {}
        AppMenuItem {
            objectName: "settingsItem"
            text: "Settings"
            iconName: "settings"
            onTriggered: root.menuSelected("settings")
        }
        AppMenuItem {
            objectName: "shortcutsItem"
            text: "Keyboard shortcuts"
            iconName: "keyboard"
            onTriggered: root.menuSelected("shortcuts")
        }
        AppMenuItem {
            objectName: "restartItem"
            text: "Restart app"
            iconName: "restart_alt"
            onTriggered: root.menuSelected("restart")
        }
        AppMenuSeparator {}
        // Information line: cannot be chosen.
        Item {
            implicitWidth: 260
            implicitHeight: 36
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "info"
                    size: 18
                    color: AppTheme.dim
                }
                Text {
                    objectName: "versionLine"
                    anchors.verticalCenter: parent.verticalCenter
                    text: HomeFormat.versionLine(root.versionText)
                    textFormat: Text.PlainText
                    color: AppTheme.muted
                    font.pixelSize: 13
                }
            }
        }
        AppMenuSeparator {}
        AppMenuItem {
            objectName: "logoutItem"
            text: "Logout"
            iconName: "logout"
            tint: AppTheme.error
            iconColor: AppTheme.error
            onTriggered: root.menuSelected("logout")
        }
    }
}
