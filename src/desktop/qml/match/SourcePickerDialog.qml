import QtQuick
import Tarvo.App

// The modal frame of the source picker, open while the home page waits for a choice. It is
// as tall as the picker's content, up to the window less a margin. Closing it without a
// choice (close button, Escape, a click outside) cancels.
AppDialog {
    id: root
    property SourcePickerState pickerState
    property bool answered: false

    width: 520
    radius: 20

    onAboutToShow: answered = false
    onClosed: {
        if (!answered && pickerState && pickerState.open)
            pickerState.cancel()
    }

    // Made while its state is already open (the page makes it on first use).
    Component.onCompleted: {
        if (root.pickerState && root.pickerState.open)
            root.open()
    }

    Connections {
        target: root.pickerState
        function onChanged() {
            if (root.pickerState.open)
                root.open()
            else
                root.close()
        }
    }

    contentItem: SourcePicker {
        objectName: "sourcePicker"
        title: root.pickerState ? root.pickerState.title : ""
        links: root.pickerState ? root.pickerState.links : null
        maxHeight: root.parent ? root.parent.height - 48 : Infinity
        health: root.pickerState ? root.pickerState.health.statuses : []
        firstWorking: root.pickerState ? root.pickerState.health.offeredFirst : -1
        menuEntries: root.pickerState ? root.pickerState.tileMenu : []
        onPicked: index => {
            root.answered = true
            root.pickerState.pick(index)
        }
        onPickedWith: (index, player) => {
            root.answered = true
            root.pickerState.pickWith(index, player)
        }
        onCopyRequested: index => root.pickerState.copyAddress(index)
        onDismissed: root.close()
    }
}
