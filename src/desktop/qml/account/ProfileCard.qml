import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The signed-in account: a header band with the logout button, the avatar over it, the
// name, the ban mark and the devices in use against the limit.
Rectangle {
    id: root
    property AccountPanelState panel

    height: 230
    radius: 18
    color: AppTheme.card
    border.width: 1
    border.color: AppTheme.outline
    clip: true

    // A square icon button tinted red under the mouse.
    component IconActionBtn: AbstractButton {
        id: action
        property string iconName
        property string tip
        implicitWidth: 36
        implicitHeight: 36
        hoverEnabled: true
        Keys.onReturnPressed: action.clicked()
        Keys.onEnterPressed: action.clicked()
        ToolTip.visible: (hovered || visualFocus) && tip.length > 0
        ToolTip.text: tip
        ToolTip.delay: 500
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        background: Rectangle {
            radius: 10
            color: action.hovered ? Qt.rgba(1, 0.3, 0.26, 0.22) : Qt.rgba(0, 0, 0, 0.25)
            border.width: action.activeFocus ? 2 : 1
            border.color: action.activeFocus ? AppTheme.accent
                        : action.hovered ? Qt.rgba(1, 0.3, 0.26, 0.6) : Qt.rgba(1, 1, 1, 0.12)
            Behavior on color {
                ColorAnimation { duration: AppTheme.hoverMs }
            }
        }
        contentItem: Item {
            MaterialIcon {
                anchors.centerIn: parent
                name: action.iconName
                size: 19
                color: action.hovered ? AppTheme.error : AppTheme.text
                Behavior on color {
                    ColorAnimation { duration: AppTheme.hoverMs }
                }
            }
        }
    }

    // The band's top corners follow the card's; its lower edge is straight.
    Rectangle {
        id: band
        width: parent.width
        height: 78
        radius: root.radius
        gradient: bandGradient
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: root.radius
            gradient: bandGradient
        }
        Gradient {
            id: bandGradient
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#1C3D6E" }
            GradientStop { position: 1; color: "#15294A" }
        }
        IconActionBtn {
            objectName: "logoutButton"
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.top: parent.top
            anchors.topMargin: 14
            iconName: "logout"
            tip: "Logout"
            onClicked: root.panel.requestLogout()
        }
    }

    Rectangle {
        id: avatar
        x: 24
        y: band.height - 34
        width: 68
        height: 68
        radius: 18
        color: AppTheme.accent
        border.width: 4
        border.color: AppTheme.card
        Text {
            objectName: "profileInitial"
            anchors.centerIn: parent
            text: root.panel ? root.panel.profileInitial : ""
            textFormat: Text.PlainText
            color: AppTheme.accentInk
            font.pixelSize: 30
            font.weight: Font.Black
        }
    }

    Row {
        anchors.left: avatar.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: band.height + 6
        spacing: 10
        Text {
            objectName: "profileName"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - (bannedChip.visible ? bannedChip.width + 10 : 0))
            text: root.panel ? root.panel.profileName : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppTheme.text
            font.pixelSize: 24
            font.weight: Font.Black
        }
        MiniChip {
            id: bannedChip
            objectName: "bannedChip"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.panel ? root.panel.banned : false
            iconName: "block"
            text: "Banned"
            tone: AppTheme.error
        }
    }

    InfoTile {
        objectName: "devicesTile"
        anchors.left: parent.left
        anchors.leftMargin: 24
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 22
        iconName: "devices"
        caption: "Devices"
        value: root.panel ? root.panel.devicesValue : ""
        valueColor: root.panel && root.panel.devicesAtLimit ? "#FFB833" : AppTheme.accent
    }
}
