import QtQuick
import QtTest
import Tarvo.App
import Tarvo.Test

// The loading dialog of a step that can be given up (a stream check): it says what runs and
// offers Cancel, which has the keyboard focus with its ring, so Space, Enter or Escape give
// the step up; a plain wait shows no Cancel.
TestCase {
    id: testCase
    name: "PlayerLoadingPopup"
    width: 640
    height: 480
    visible: true
    when: windowShown

    CancellableStep {
        id: step
    }
    PlayerLoadingPopup {
        id: popup
        dialog: step
    }

    function cleanup() {
        step.endStep()
        tryVerify(() => !popup.visible)
    }

    function test_cancel_by_keyboard_data() {
        return [{ tag: "space", key: Qt.Key_Space }, { tag: "return", key: Qt.Key_Return },
                { tag: "escape", key: Qt.Key_Escape }]
    }

    function test_cancel_by_keyboard(data) {
        const before = step.cancels
        step.beginStep("Checking the stream...")
        tryVerify(() => popup.opened)
        compare(findChild(popup.contentItem, "loadingText").text, "Checking the stream...")
        const cancel = findChild(popup.contentItem, "loadingCancel")
        verify(cancel.visible)
        tryVerify(() => cancel.activeFocus)
        // The focus ring: the button's border in the accent colour, thicker than at rest.
        compare(cancel.background.border.width, 2)
        keyClick(data.key)
        compare(step.cancels, before + 1)
        // Cancel is offered once: the step is over as far as the dialog is concerned.
        verify(!step.cancellable)
    }

    function test_click_cancels() {
        const before = step.cancels
        step.beginStep("Checking the stream...")
        tryVerify(() => popup.opened)
        mouseClick(findChild(popup.contentItem, "loadingCancel"))
        compare(step.cancels, before + 1)
    }

    function test_ending_the_step_closes_it() {
        step.beginStep("Checking the stream...")
        tryVerify(() => popup.opened)
        step.endStep()
        tryVerify(() => !popup.visible)
        verify(!step.open)
        compare(step.text, "Preparing stream...")
        verify(!findChild(popup.contentItem, "loadingCancel").visible)
    }
}
