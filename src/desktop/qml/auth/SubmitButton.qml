import QtQuick
import QtQuick.Controls.Basic

// The login form's main button; while busy it shows only a spinner and ignores clicks.
AbstractButton {
    id: root
    property string iconName
    property bool busy: false

    implicitHeight: 54
    hoverEnabled: true
    // Reached with Tab; Enter, Return or Space presses it.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    // Stays enabled while busy so the cursor can change; the click is dropped instead.
    signal activated()
    onClicked: {
        if (!busy)
            activated()
    }

    HoverHandler {
        cursorShape: root.busy ? Qt.ArrowCursor : Qt.PointingHandCursor
    }

    opacity: busy ? 0.45 : hovered ? 0.85 : 1
    Behavior on opacity {
        NumberAnimation { duration: AppTheme.hoverMs }
    }

    FocusRing {
        ringRadius: 14
    }

    background: Rectangle {
        radius: 14
        color: AppTheme.accent
    }
    contentItem: Item {
        Row {
            objectName: "submitContent"
            anchors.centerIn: parent
            spacing: 10
            visible: !root.busy
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: root.iconName
                size: 20
                color: AppTheme.accentInk
            }
            Text {
                objectName: "submitLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                color: AppTheme.accentInk
                font.pixelSize: 16
                font.bold: true
            }
        }
        Spinner {
            objectName: "submitSpinner"
            anchors.centerIn: parent
            width: 24
            height: 24
            color: AppTheme.accentInk
            running: root.busy
        }
    }
}
