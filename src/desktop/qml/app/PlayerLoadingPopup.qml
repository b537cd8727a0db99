import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The modal "Preparing stream..." dialog, open while `dialog.open` is true. A click outside
// does not close it; if it goes away by other means the state is told (markClosed). A step
// that can be given up (a stream check) shows Cancel, which has the keyboard focus: Enter,
// Space or Escape give the step up.
AppDialog {
    id: root
    property PlayerLoadingDialog dialog
    readonly property bool cancellable: dialog ? dialog.cancellable : false

    radius: 16
    closePolicy: Popup.NoAutoClose
    width: Math.max(row.implicitWidth, cancelButton.visible ? cancelButton.implicitWidth : 0) + 56
    height: cancelButton.visible ? 84 + cancelButton.implicitHeight + 8 : 84

    onClosed: {
        if (dialog && dialog.open)
            dialog.markClosed()
    }
    onOpened: root.focusCancel()
    onCancellableChanged: root.focusCancel()

    function focusCancel() {
        if (root.opened && root.cancellable)
            cancelButton.forceActiveFocus()
    }

    // Made while its state is already open (the page makes it on first use).
    Component.onCompleted: {
        if (root.dialog && root.dialog.open)
            root.open()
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
            anchors.horizontalCenter: parent.horizontalCenter
            y: 30
            spacing: 16
            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
            }
            Text {
                objectName: "loadingText"
                anchors.verticalCenter: parent.verticalCenter
                text: root.dialog ? root.dialog.text : ""
                textFormat: Text.PlainText
                color: AppTheme.text
                font.pixelSize: 15
                font.bold: true
            }
        }
        DialogButton {
            id: cancelButton
            objectName: "loadingCancel"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            visible: root.cancellable
            text: "Cancel"
            iconName: "close"
            onClicked: if (root.dialog) root.dialog.cancel()
            Keys.onEscapePressed: if (root.dialog) root.dialog.cancel()
        }
    }
}
