import QtQuick
import QtTest
import Tarvo.App

// The whole home screen against the fake backend of this test program: the gate, the home
// page's sections and grids, and signing in through the login page.
TestCase {
    id: testCase
    name: "HomePage"
    width: 1280
    height: 800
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
            height: 800
        }
    }

    // A home page built hidden, as the gate builds it behind the start-up splash.
    Component {
        id: hiddenHomeComponent
        Item {
            id: holder
            required property TarvoDesktopApp app
            readonly property alias home: page
            width: 1280
            height: 800
            visible: false
            DesktopHomePage {
                id: page
                anchors.fill: parent
                app: holder.app
            }
        }
    }
    SignalSpy {
        id: frameSpy
        signalName: "frameSwapped"
    }

    // Frames drawn while the page is hidden do not start it; its first frame on screen does,
    // and the first load then runs.
    function test_hidden_page_starts_once_shown() {
        const app = createTemporaryObject(appComponent, testCase)
        tryVerify(() => app.ready, 5000)
        const holder = createTemporaryObject(hiddenHomeComponent, testCase, { app: app })
        frameSpy.target = testCase.Window.window
        frameSpy.clear()
        tryVerify(() => {
            testCase.Window.window.update()
            return frameSpy.count >= 3
        }, 5000, "the window keeps drawing frames")
        verify(!holder.home.started, "no frame showed the page")
        verify(holder.home.pageState.loading)
        compare(holder.home.pageState.slides.length, 0, "nothing was loaded")

        holder.visible = true
        tryVerify(() => holder.home.started, 5000)
        tryVerify(() => !holder.home.pageState.loading && holder.home.pageState.slides.length === 1, 5000)
    }

    // The gate with a signed-out session, once the home page has loaded.
    function openHome() {
        const app = createTemporaryObject(appComponent, testCase)
        tryVerify(() => app.ready, 5000)
        const gate = createTemporaryObject(gateComponent, testCase, { app: app })
        tryVerify(() => findChild(gate, "homePage") !== null, 5000)
        const home = findChild(gate, "homePage")
        tryVerify(() => home.pageState.sectionName === "home" && !home.pageState.loading
                  && home.pageState.slides.length === 1, 5000)
        return { app: app, gate: gate, home: home }
    }

    function showSection(home, name) {
        home.pageState.setSectionNamed(name)
        tryVerify(() => home.pageState.sectionName === name && !home.pageState.loading, 5000)
    }

    function visibleChild(root, name) {
        const item = findChild(root, name)
        return item && item.visible ? item : null
    }

    function tabLabels(home) {
        const strip = findChild(findChild(home, "subTabBar"), "tabStrip")
        const out = []
        for (let i = 0; i < strip.count; ++i)
            out.push(findChild(strip.itemAtIndex(i), "tabLabel").text)
        return out
    }

    function cardsCreated(grid) {
        const content = grid.view.contentItem
        let created = 0
        for (let i = 0; i < content.children.length; ++i) {
            if (findChild(content.children[i], "matchCard"))
                ++created
        }
        return created
    }

    function test_home_section_shows_the_configuration() {
        const page = openHome()
        const bar = findChild(page.home, "appBar")
        verify(visibleChild(page.home, "promoCarousel"))
        compare(findChild(page.home, "heroTitle").text, "Derby night")
        compare(findChild(findChild(page.home, "marquee"), "marqueeText").text, "Welcome to Tarvo TV Pro")
        verify(findChild(bar, "signInButton").visible)
        verify(!findChild(bar, "accountButton").visible)
        verify(findChild(bar, "supportButton").visible)
    }

    function test_live_tabs_and_a_large_list() {
        const page = openHome()
        showSection(page.home, "live")
        verify(visibleChild(page.home, "subTabBar"))
        compare(tabLabels(page.home), ["Premier", "Cup", "Tab 3"])
        compare(findChild(page.home, "sectionTitle").text, "Live Matches")
        compare(findChild(page.home, "matchCount").text, "3 matches")

        const strip = findChild(findChild(page.home, "subTabBar"), "tabStrip")
        mouseClick(strip.itemAtIndex(2))
        tryVerify(() => page.home.pageState.selectedTab === 2 && !page.home.pageState.loading, 10000)
        const grid = findChild(page.home, "matchGrid")
        verify(grid.visible)
        compare(grid.view.count, 2000)
        compare(findChild(page.home, "matchCount").text, "2000 matches")
        waitForRendering(grid)
        // Let any cards built in the background (a view's cache) arrive before counting.
        wait(1000)
        // Cards are built as they come into view, not one per match.
        const created = cardsCreated(grid)
        verify(created > 0)
        verify(created < 100, "cards created: " + created)
        console.info("match cards created for 2000 matches: " + created)
    }

    function test_single_tab_shows_no_bar() {
        const page = openHome()
        showSection(page.home, "highlight")
        verify(!visibleChild(page.home, "subTabBar"))
        compare(findChild(page.home, "sectionTitle").text, "Highlights")
        compare(findChild(page.home, "matchCount").text, "1 matches")
    }

    // Signs in on the login page that is open in `stack`; answers the page.
    function signIn(stack) {
        tryVerify(() => stack.depth === 2 && !stack.busy, 5000)
        const login = stack.currentItem
        compare(login.objectName, "loginPage")
        findChild(login, "nameField").text = "mya"
        findChild(login, "passwordField").text = "pw"
        mouseClick(findChild(login, "submitButton"))
        tryVerify(() => stack.depth === 1 && !stack.busy, 5000)
    }

    function test_sign_in_through_the_login_page() {
        const page = openHome()
        const stack = findChild(page.gate, "pageStack")
        mouseClick(findChild(findChild(page.home, "appBar"), "signInButton"))
        tryVerify(() => stack.depth === 2 && !stack.busy, 5000)
        const login = stack.currentItem
        compare(login.objectName, "loginPage")

        findChild(login, "nameField").text = "bad"
        findChild(login, "passwordField").text = "pw"
        mouseClick(findChild(login, "submitButton"))
        tryVerify(() => findChild(login, "errorBox").visible, 5000)
        compare(findChild(login, "errorText").text, "Wrong password")
        compare(stack.depth, 2)

        findChild(login, "nameField").text = "mya"
        mouseClick(findChild(login, "submitButton"))
        tryVerify(() => stack.depth === 1 && !stack.busy, 5000)
        const bar = findChild(page.home, "appBar")
        tryVerify(() => findChild(bar, "accountButton").visible, 5000)
        verify(!findChild(bar, "signInButton").visible)
        compare(findChild(findChild(bar, "accountButton"), "buttonName").text, "mya")
    }

    // A guest's click on a channel opens the login page; signed in, the source picker opens,
    // and a click outside it cancels.
    function test_channel_opens_login_then_source_picker() {
        const page = openHome()
        const state = page.home.pageState
        const stack = findChild(page.gate, "pageStack")
        verify(findChild(page.home, "appBar").showChannels)
        showSection(page.home, "channels")
        const grid = findChild(page.home, "channelGrid")
        verify(grid.visible)
        tryVerify(() => grid.view.count === 1, 5000)
        waitForRendering(grid)
        const card = findChild(grid.view.itemAtIndex(0), "channelCard")
        compare(findChild(card, "channelName").text, "Sky Sports")

        mouseClick(card)
        signIn(stack)
        verify(!state.picker.open)

        mouseClick(card)
        tryVerify(() => state.picker.open, 5000)
        const picker = findChild(page.home, "sourcePicker")
        tryVerify(() => picker.visible && picker.width === 520, 5000)
        compare(findChild(picker, "pickerTitle").text, "Sky Sports")
        // Once its check has failed (nothing listens there), the line says none works; the
        // embedded page is not checked.
        tryCompare(findChild(picker, "countLine"), "text", "2 sources · 0 working · 1 not checked", 5000)

        mouseClick(page.gate, 20, page.gate.height - 20)
        tryVerify(() => !state.picker.open, 5000)
        tryVerify(() => !picker.visible, 5000)
    }

    // Presses Tab until `item` has the keyboard focus; answers whether a focus ring was
    // drawn on the way.
    function tabTo(item) {
        let ringSeen = false
        for (let steps = 0; steps < 40 && !item.activeFocus; ++steps) {
            keyClick(Qt.Key_Tab)
            const focused = testCase.Window.activeFocusItem
            const ring = focused ? findChild(focused, "focusRing") : null
            if (ring && ring.visible)
                ringSeen = true
        }
        verify(item.activeFocus, "Tab never reached " + item.objectName)
        return ringSeen
    }

    // Without a mouse: Tab walks the bar with a visible ring into the grid, the arrows move
    // through the cards, Ctrl+F searches and Esc clears, "?" lists the shortcuts, Enter on a
    // channel opens the source picker and Esc closes it.
    function test_keyboard_paths() {
        const page = openHome()
        const state = page.home.pageState
        const stack = findChild(page.gate, "pageStack")
        mouseClick(findChild(findChild(page.home, "appBar"), "signInButton"))
        signIn(stack)
        showSection(page.home, "live")
        const grid = findChild(page.home, "matchGrid")
        tryVerify(() => grid.view.count === 3, 5000)
        waitForRendering(grid)
        verify(tabTo(grid.view), "no focus ring on the way to the grid")
        compare(grid.view.currentIndex, 0)
        const first = findChild(grid.view.currentItem, "matchCard")
        verify(first.activeFocus)
        keyClick(Qt.Key_Right)
        compare(grid.view.currentIndex, 1)
        verify(findChild(grid.view.currentItem, "matchCard").activeFocus)

        keyClick(Qt.Key_F, Qt.ControlModifier)
        verify(state.search.open)
        const field = findChild(page.home, "searchField")
        tryVerify(() => field.activeFocus)
        keyClick(Qt.Key_2)
        compare(state.search.text, "2")
        compare(grid.view.count, 1)
        keyClick(Qt.Key_Escape)
        verify(!state.search.open)
        compare(grid.view.count, 3)
        compare(field.text, "")

        const shortcuts = page.gate.shortcutsDialog
        keyClick("?")
        tryCompare(shortcuts, "opened", true)
        verify(findChild(shortcuts.contentItem, "shortcutLines").count >= 10)
        keyClick(Qt.Key_Escape)
        tryCompare(shortcuts, "visible", false)

        showSection(page.home, "channels")
        const channels = findChild(page.home, "channelGrid")
        tryVerify(() => channels.view.count === 1, 5000)
        waitForRendering(channels)
        tabTo(channels.view)
        const card = findChild(channels.view.currentItem, "channelCard")
        verify(card.activeFocus)
        compare(findChild(card, "channelFrame").border.width, 2.5)
        keyClick(Qt.Key_Return)
        tryVerify(() => state.picker.open, 5000)
        const picker = findChild(page.home, "sourcePicker")
        tryVerify(() => picker.visible, 5000)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !state.picker.open, 5000)
    }

    // The home page's keys act on it only while it is on top: with a page pushed over it
    // (here the login page), F5, Ctrl+R and Ctrl+F leave it alone.
    function test_home_keys_only_on_top() {
        const page = openHome()
        const state = page.home.pageState
        const stack = findChild(page.gate, "pageStack")
        showSection(page.home, "live")
        keyClick(Qt.Key_F5)
        verify(state.loading)
        tryVerify(() => !state.loading, 5000)
        keyClick(Qt.Key_F, Qt.ControlModifier)
        verify(state.search.open)
        state.search.dismiss()

        mouseClick(findChild(findChild(page.home, "appBar"), "signInButton"))
        tryVerify(() => stack.depth === 2 && !stack.busy, 5000)
        keyClick(Qt.Key_F5)
        keyClick(Qt.Key_R, Qt.ControlModifier)
        verify(!state.loading)
        keyClick(Qt.Key_F, Qt.ControlModifier)
        verify(!state.search.open)
    }

    // A clicked kick-off reminder opens its match over whatever page is on top.
    function test_reminder_opens_the_match() {
        const page = openHome()
        const stack = findChild(page.gate, "pageStack")
        mouseClick(findChild(findChild(page.home, "appBar"), "signInButton"))
        signIn(stack)
        page.app.reminderOpened({ id: "m9", home_team: "Home 9", away_team: "Away 9",
                                  league_name: "League 2", time: "2031-05-04T18:30:00Z" })
        tryVerify(() => stack.depth === 2 && !stack.busy, 5000)
        compare(stack.currentItem.objectName, "matchDetailPage")
        compare(stack.currentItem.detailState.homeTeam, "Home 9")
        // Another one while a match page is open replaces it.
        page.app.reminderOpened({ id: "m8", home_team: "Home 8", away_team: "Away 8",
                                  time: "2031-05-04T18:30:00Z" })
        tryVerify(() => stack.depth === 2 && !stack.busy
                  && stack.currentItem.detailState.homeTeam === "Home 8", 5000)
    }

    // Logout asks first: a click outside the question keeps the session, "Logout" ends it.
    function test_logout_asks_first() {
        const page = openHome()
        const stack = findChild(page.gate, "pageStack")
        const bar = findChild(page.home, "appBar")
        mouseClick(findChild(bar, "signInButton"))
        signIn(stack)
        const account = findChild(bar, "accountButton")
        tryVerify(() => account.visible, 5000)
        const dialog = findChild(page.home, "logoutDialog")

        function chooseLogout() {
            mouseClick(account)
            tryCompare(account.menu, "opened", true)
            const item = findChild(account.menu.contentItem, "logoutItem")
            waitForRendering(item)
            mouseClick(item)
            tryCompare(dialog, "opened", true)
        }

        chooseLogout()
        mouseClick(page.gate, 20, page.gate.height - 20)
        tryCompare(dialog, "visible", false)
        wait(200)
        verify(page.app.session.signedIn)

        chooseLogout()
        mouseClick(findChild(dialog.contentItem, "logoutButton"))
        tryVerify(() => !page.app.session.signedIn, 5000)
        tryVerify(() => findChild(bar, "signInButton").visible, 5000)
    }
}
