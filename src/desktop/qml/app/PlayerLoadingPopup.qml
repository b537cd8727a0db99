import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The modal "Preparing stream..." dialog, open while `dialog.open` is true. A click outside
// does not close it; if it goes away by other means the state is told (markClosed).
AppDialog {
    id: root
    property PlayerLoadingDialog dialog

    radius: 16
    closePolicy: Popup.NoAutoClose
    width: row.implicitWidth + 56
    height: 84

    onClosed: {
        if (dialog && dialog.open)
            dialog.markClosed()
    }

    Connections {
        target: root.dialog
        function onOpenChanged() {
            if (root.dialog.open)
                root.open()
            else
                root.close()
        }
    }

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 16
            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.dialog ? root.dialog.text : ""
                color: AppTheme.text
                font.pixelSize: 15
                font.bold: true
            }
        }
    }
}
