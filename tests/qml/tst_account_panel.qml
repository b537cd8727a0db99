import QtQuick
import QtTest
import Tarvo.App

// The account section as the home page shows it: the guest card, then signed in, the
// profile's devices value in its colour, the device rows, and the window-limit buttons; and
// every control of the player card and the device rows by keyboard, with its focus ring.
TestCase {
    id: testCase
    name: "AccountPanel"
    width: 1280
    height: 900
    visible: true
    when: windowShown

    Component {
        id: appComponent
        TarvoDesktopApp {}
    }
    Component {
        id: gateComponent
        SessionGate {
            width: 1280
            height: 900
        }
    }

    function openAccount() {
        const app = createTemporaryObject(appComponent, testCase)
        tryVerify(() => app.ready, 5000)
        const gate = createTemporaryObject(gateComponent, testCase, { app: app })
        tryVerify(() => findChild(gate, "homePage") !== null, 5000)
        const home = findChild(gate, "homePage")
        tryVerify(() => !home.pageState.loading, 5000)
        home.pageState.setSectionNamed("account")
        tryVerify(() => findChild(home, "accountPanel") !== null, 5000)
        return { app: app, gate: gate, home: home, panel: findChild(home, "accountPanel") }
    }

    function signInAs(page, name) {
        const stack = findChild(page.gate, "pageStack")
        mouseClick(findChild(page.panel, "guestSignIn"))
        tryVerify(() => stack.depth === 2 && !stack.busy, 5000)
        const login = stack.currentItem
        findChild(login, "nameField").text = name
        findChild(login, "passwordField").text = "pw"
        mouseClick(findChild(login, "submitButton"))
        tryVerify(() => stack.depth === 1 && !stack.busy, 5000)
        tryVerify(() => findChild(page.panel, "profileCard").visible, 5000)
    }

    function test_guest_sees_sign_in_and_player_settings() {
        const page = openAccount()
        verify(findChild(page.panel, "guestCard").visible)
        verify(!findChild(page.panel, "devicesCard").visible)
        verify(findChild(page.panel, "playerCard").visible)
        compare(findChild(findChild(page.panel, "playerTile_0"), "playerLabel").text, "Rivex Player")
        compare(findChild(page.panel, "playerDescription").text, "Default Rivex Player")

        const three = findChild(page.panel, "windowCount3")
        mouseClick(three)
        tryVerify(() => page.panel.panelState.maxRivexWindows === 3)
        verify(three.chosen)
        verify(!findChild(page.panel, "windowCount1").chosen)
    }

    function test_devices_at_the_limit_in_amber() {
        const page = openAccount()
        signInAs(page, "full")
        const value = findChild(findChild(page.panel, "devicesTile"), "infoValue")
        compare(value.text, "3 / 3")
        verify(Qt.colorEqual(value.color, "#FFB833"))
        compare(findChild(page.panel, "devicesLine").text, "3 / 3 devices used")
        compare(findChild(page.panel, "profileInitial").text, "F")

        const own = findChild(page.panel, "deviceRow0")
        verify(findChild(own, "thisDevicePill").visible)
        verify(!findChild(own, "removeButton").visible)
        const other = findChild(page.panel, "deviceRow1")
        verify(!findChild(other, "thisDevicePill").visible)
        verify(findChild(other, "removeButton").visible)
        compare(findChild(other, "platformIcon").name, "laptop_mac")
        compare(findChild(other, "deviceSubtitle").text, "MAC  ·  —")

        // The confirmation names the device; Cancel keeps it.
        mouseClick(findChild(other, "removeButton"))
        const dialog = findChild(page.panel, "removeDeviceDialog")
        tryCompare(dialog, "opened", true)
        compare(findChild(dialog.contentItem, "removeDeviceText").text,
                "Remove \"Old Mac\" from your account?\nIt will need to sign in again.")
        mouseClick(findChild(dialog.contentItem, "removeCancel"))
        tryCompare(dialog, "visible", false)
        verify(!page.panel.panelState.confirmRemoveOpen)
        compare(page.panel.panelState.devices.count, 3)
    }

    function test_devices_below_the_limit_in_blue() {
        const page = openAccount()
        signInAs(page, "roomy")
        const value = findChild(findChild(page.panel, "devicesTile"), "infoValue")
        compare(value.text, "1 / 5")
        verify(Qt.colorEqual(value.color, AppTheme.accent))
        verify(!findChild(page.panel, "bannedChip").visible)
    }

    // Tab reaches the player tiles, Down moves between them, Enter chooses (a missing VLC
    // opens its dialog); Tab reaches the window-count buttons, Right moves along them, Space
    // and Enter choose. Each shows a ring while it has the keyboard.
    function test_player_card_by_keyboard() {
        const page = openAccount()
        const rivex = findChild(page.panel, "playerTile_0")
        const vlc = findChild(page.panel, "playerTile_1")
        rivex.forceActiveFocus(Qt.TabFocusReason)
        verify(rivex.activeFocus)
        compare(rivex.border.width, 2)
        keyClick(Qt.Key_Down)
        verify(vlc.activeFocus)
        compare(vlc.border.width, 2)
        compare(rivex.border.width, 1)
        keyClick(Qt.Key_Return)
        const dialog = findChild(page.panel, "notInstalledDialog")
        tryCompare(dialog, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
        compare(page.panel.panelState.playerDescription, "Default Rivex Player")

        // Tab from the last player tile goes on to the window-count buttons.
        vlc.forceActiveFocus(Qt.TabFocusReason)
        const one = findChild(page.panel, "windowCount1")
        for (let i = 0; i < 4 && !one.activeFocus; ++i)
            keyClick(Qt.Key_Tab)
        verify(one.activeFocus, "Tab reaches the window-count buttons")
        compare(one.background.border.width, 2)
        keyClick(Qt.Key_Right)
        const two = findChild(page.panel, "windowCount2")
        verify(two.activeFocus)
        keyClick(Qt.Key_Space)
        tryVerify(() => page.panel.panelState.maxRivexWindows === 2)
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Return)
        tryVerify(() => page.panel.panelState.maxRivexWindows === 3)
        verify(findChild(page.panel, "windowCount3").chosen)
    }

    // A device's remove button is reached by Tab, draws its ring, and Space asks about it.
    function test_remove_button_by_keyboard() {
        const page = openAccount()
        signInAs(page, "full")
        const first = findChild(findChild(page.panel, "deviceRow1"), "removeButton")
        const second = findChild(findChild(page.panel, "deviceRow2"), "removeButton")
        first.forceActiveFocus(Qt.TabFocusReason)
        verify(first.activeFocus)
        compare(first.background.border.width, 2)
        keyClick(Qt.Key_Tab)
        verify(second.activeFocus, "Tab goes from one remove button to the next")
        compare(second.background.border.width, 2)
        compare(first.background.border.width, 0)
        keyClick(Qt.Key_Space)
        const dialog = findChild(page.panel, "removeDeviceDialog")
        tryCompare(dialog, "opened", true)
        compare(findChild(dialog.contentItem, "removeDeviceText").text,
                "Remove \"Phone\" from your account?\nIt will need to sign in again.")
        mouseClick(findChild(dialog.contentItem, "removeCancel"))
        tryCompare(dialog, "visible", false)
    }

    // "At kick-off" keeps room between its label and its button's edges.
    function test_lead_buttons_pad_their_labels() {
        const page = openAccount()
        const atKickoff = findChild(page.panel, "reminderLead0")
        verify(atKickoff.text === "At kick-off")
        verify(atKickoff.contentItem.contentWidth + 16 <= atKickoff.width,
               "label " + atKickoff.contentItem.contentWidth + " in " + atKickoff.width)
        verify(atKickoff.contentItem.contentWidth <= atKickoff.availableWidth)
    }
}
