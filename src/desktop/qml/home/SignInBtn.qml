import QtQuick
import QtQuick.Controls.Basic

// The app bar's button for guests: opens the login page.
AbstractButton {
    id: root
    readonly property color tone: hovered ? AppTheme.accent : "#E6ECF5"

    implicitHeight: 38
    implicitWidth: row.implicitWidth + 32
    hoverEnabled: true
    // Reached with Tab; Enter, Return or Space presses it.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    background: Rectangle {
        radius: height / 2
        color: root.hovered ? Qt.rgba(0.37, 0.64, 1, 0.1) : Qt.rgba(1, 1, 1, 0.04)
        border.width: 1
        border.color: root.hovered ? AppTheme.accent : AppTheme.fieldOutline
        Behavior on color {
            ColorAnimation { duration: AppTheme.hoverMs }
        }
        Behavior on border.color {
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
                name: "login"
                size: 18
                color: root.tone
                Behavior on color {
                    ColorAnimation { duration: AppTheme.hoverMs }
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Sign in"
                color: root.tone
                font.pixelSize: 14
                font.weight: Font.DemiBold
                Behavior on color {
                    ColorAnimation { duration: AppTheme.hoverMs }
                }
            }
        }
    }
}
