import QtQuick
import Tarvo.App

// The modal frame of the source picker, open while the home page waits for a choice. It is
// as tall as the picker's content, up to the window less a margin. Closing it without a
// choice (close button, Escape, a click outside) cancels.
AppDialog {
    id: root
    property HomePageState homeState
    property bool answered: false

    width: 520
    radius: 20

    onAboutToShow: answered = false
    onClosed: {
        if (!answered && homeState && homeState.pickerOpen)
            homeState.cancelSource()
    }

    Connections {
        target: root.homeState
        function onPickerChanged() {
            if (root.homeState.pickerOpen)
                root.open()
            else
                root.close()
        }
    }

    contentItem: SourcePicker {
        objectName: "sourcePicker"
        title: root.homeState ? root.homeState.pickerTitle : ""
        links: root.homeState ? root.homeState.pickerLinks : null
        maxHeight: root.parent ? root.parent.height - 48 : Infinity
        health: root.homeState ? root.homeState.pickerHealth.statuses : []
        firstWorking: root.homeState ? root.homeState.pickerHealth.firstWorking : -1
        menuEntries: root.homeState ? root.homeState.tileMenu : []
        onPicked: index => {
            root.answered = true
            root.homeState.pickSource(index)
        }
        onPickedWith: (index, player) => {
            root.answered = true
            root.homeState.pickSourceWith(index, player)
        }
        onCopyRequested: index => root.homeState.copySourceAddress(index)
        onDismissed: root.close()
    }
}
