import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Tarvo.App

// A notice with an action: its button shows the action's text, is reached with Tab with a
// visible focus ring, and Return presses it once and closes the notice; a plain notice that
// follows has no button.
TestCase {
    id: testCase
    name: "NoticeToast"
    width: 900
    height: 300
    visible: true
    when: windowShown

    Component {
        id: toastComponent
        NoticeToast {}
    }
    Component {
        id: appComponent
        TarvoDesktopApp {}
    }
    Component {
        id: gateComponent
        SessionGate {
            width: 900
            height: 300
        }
    }
    SignalSpy {
        id: actionSpy
        signalName: "actionTriggered"
    }

    function test_action_button() {
        const toast = createTemporaryObject(toastComponent, testCase, { width: 900 })
        actionSpy.target = toast
        actionSpy.clear()
        const button = findChild(toast, "noticeAction")
        toast.show("mpv stopped soon after it started Source 2", NoticeKind.Error, "Try Source 3")
        tryVerify(() => findChild(toast, "notice").opacity === 1)
        verify(button.visible)
        compare(button.text, "Try Source 3")
        compare(findChild(toast, "noticeText").text, "mpv stopped soon after it started Source 2")
        const bubble = findChild(toast, "notice")
        const place = button.mapToItem(bubble, 0, 0)
        verify(place.x + button.width <= bubble.width, "the button sits inside the notice")

        keyClick(Qt.Key_Tab)
        verify(button.activeFocus, "Tab reaches the button")
        compare(button.background.border.width, 2)
        verify(Qt.colorEqual(button.background.border.color, AppTheme.accent))
        keyClick(Qt.Key_Return)
        compare(actionSpy.count, 1)
        verify(!toast.shown)
        verify(!button.enabled, "a closed notice's button cannot be pressed again")

        toast.show("Stream address copied", NoticeKind.Neutral)
        tryVerify(() => findChild(toast, "notice").opacity === 1)
        verify(!button.visible)
    }

    // The window's notice takes its offers from the app's services.
    function test_gate_listens_to_the_offers() {
        const app = createTemporaryObject(appComponent, testCase)
        tryVerify(() => app.ready, 5000)
        const gate = createTemporaryObject(gateComponent, testCase, { app: app })
        verify(app.services.outsidePlayerRetry !== null)
        verify(gate.outsidePlayerRetry === app.services.outsidePlayerRetry)
        compare(gate.outsidePlayerRetry.actionText, "")
        verify(findChild(gate, "windowNotice") !== null)
    }
}
