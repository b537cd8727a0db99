import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The app bar's support button and its menu of contact links ({label, icon, url} each, in
// order). A chosen link leaves as linkChosen(url).
AbstractButton {
    id: root
    property var links: []
    readonly property alias menu: menu

    signal linkChosen(string url)

    // The glyph of each icon name that HomeFormat gives a contact link.
    function glyphFor(icon) {
        switch (icon) {
        case "telegram": return "send"
        case "chat": return "chat_bubble"
        case "phone": return "phone"
        case "email": return "email"
        case "web": return "public"
        default: return "headset_mic"
        }
    }

    implicitHeight: 38
    implicitWidth: row.implicitWidth + 28
    hoverEnabled: true
    // Reached with Tab; Enter, Return or Space presses it.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    onClicked: menu.opened ? menu.close() : menu.open()

    ToolTip.visible: hovered && !menu.opened
    ToolTip.text: "Support"
    ToolTip.delay: 500

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    background: Rectangle {
        radius: height / 2
        color: root.hovered || menu.opened ? Qt.rgba(1, 1, 1, 0.09) : Qt.rgba(1, 1, 1, 0.04)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.09)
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
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "headset_mic"
                size: 18
                color: root.hovered ? AppTheme.accent : "#DCE4F0"
                Behavior on color {
                    ColorAnimation { duration: AppTheme.hoverMs }
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "အကူအညီ"
                color: "#DCE4F0"
                font.pixelSize: 14
            }
        }
    }

    AppMenu {
        id: menu
        y: root.height + 8
        x: root.width - width
        menuWidth: 250

        Item {
            implicitWidth: 250
            implicitHeight: 34
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                text: "Contact support"
                color: AppTheme.muted
                font.pixelSize: 12
                font.weight: Font.DemiBold
                font.letterSpacing: 0.3
            }
        }
        AppMenuSeparator {}
        Repeater {
            model: root.links
            delegate: AppMenuItem {
                required property var modelData
                objectName: "contactItem"
                text: modelData.label
                iconName: root.glyphFor(modelData.icon)
                iconColor: AppTheme.accent
                onTriggered: root.linkChosen(modelData.url)
            }
        }
    }
}
