import QtQuick
import Tarvo.App

// The modal frame of the source picker, open while the home page waits for a choice.
// Closing it without a choice (close button, Escape, a click outside) cancels.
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
        links: root.homeState ? root.homeState.pickerLinks : []
        onPicked: index => {
            root.answered = true
            root.homeState.pickSource(index)
        }
        onDismissed: root.close()
    }
}
