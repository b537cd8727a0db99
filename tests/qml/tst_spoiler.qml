import QtQuick
import QtTest
import Tarvo.App

// Spoiler-free mode as the user meets it, against the fake backend of this test program
// (its "Premier" tab: match 0 without a score, match 1 "2 - 1", match 2 "0 - 3"): the app
// bar's and the account section's switches, the cards' and the match header's hidden scores
// and their reveal, by mouse and by keyboard.
TestCase {
    id: testCase
    name: "SpoilerFree"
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
    Component {
        id: detailComponent
        MatchDetailPage {
            width: 1180
            height: 700
        }
    }

    function openHome() {
        const app = createTemporaryObject(appComponent, testCase)
        tryVerify(() => app.ready, 5000)
        const gate = createTemporaryObject(gateComponent, testCase, { app: app })
        tryVerify(() => findChild(gate, "homePage") !== null, 5000)
        const home = findChild(gate, "homePage")
        tryVerify(() => !home.pageState.loading && home.pageState.slides.length === 1, 5000)
        return { app: app, home: home }
    }

    function showSection(home, name) {
        home.pageState.setSectionNamed(name)
        tryVerify(() => home.pageState.sectionName === name && !home.pageState.loading, 5000)
    }

    // What the centre of a card or header shows: its score text, or the hidden score's.
    function centre(item) {
        const pill = findChild(item, "hiddenScore")
        if (pill && pill.visible)
            return "hidden:" + findChild(pill, "hiddenScoreText").text
        return findChild(item, "centreText").text
    }

    function test_cards_hide_scores_and_reveal_one_match() {
        const page = openHome()
        const bar = findChild(page.home, "appBar")
        const toggle = findChild(bar, "spoilerSwitch")
        verify(toggle.visible)
        verify(!toggle.checked)
        showSection(page.home, "live")
        const grid = findChild(page.home, "matchGrid")
        tryVerify(() => grid.view.count === 3, 5000)
        const card = i => findChild(grid.view.itemAtIndex(i), "matchCard")
        compare(centre(card(1)), "2 - 1")

        mouseClick(toggle)
        verify(page.app.services.spoilers.enabled)
        compare(centre(card(0)), "VS")
        compare(centre(card(1)), "hidden:Score hidden")
        compare(centre(card(2)), "hidden:Score hidden")

        // A click shows that match's score only, and does not open the match.
        waitForRendering(grid)
        mouseClick(findChild(card(1), "hiddenScore"))
        compare(centre(card(1)), "2 - 1")
        compare(centre(card(2)), "hidden:Score hidden")
        verify(!page.home.pageState.matchPageOpen)

        // By keyboard: Tab from the card reaches its hidden score, with a ring; Space shows it
        // and the card keeps the focus.
        grid.view.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        verify(card(2).activeFocus)
        keyClick(Qt.Key_Tab)
        const pill = findChild(card(2), "hiddenScore")
        verify(pill.activeFocus)
        verify(findChild(pill, "focusRing").visible)
        keyClick(Qt.Key_Space)
        compare(centre(card(2)), "0 - 3")
        verify(card(2).activeFocus)
        verify(!page.home.pageState.matchPageOpen)

        // Off and on again: what was revealed stays revealed for this run.
        mouseClick(toggle)
        mouseClick(toggle)
        verify(page.app.services.spoilers.enabled)
        compare(centre(card(1)), "2 - 1")
        compare(centre(card(2)), "0 - 3")
    }

    // The header hides the score and a click or Enter shows it, for that match only.
    function test_match_header_hides_and_reveals() {
        const app = createTemporaryObject(appComponent, testCase)
        tryVerify(() => app.ready, 5000)
        app.services.spoilers.setEnabled(true)
        const match = id => ({ "id": id, "league_name": "Cup", "home_team": "Lions", "away_team": "Hawks",
                               "score": "3 - 2", "time": "2020-03-05T18:00:00Z", "streams": [] })
        const first = createTemporaryObject(detailComponent, testCase, { services: app.services, match: match("x1") })
        compare(centre(first), "hidden:Score hidden")
        waitForRendering(first)
        mouseClick(findChild(first, "hiddenScore"))
        compare(centre(first), "3 - 2")
        first.visible = false

        const second = createTemporaryObject(detailComponent, testCase, { services: app.services, match: match("x2") })
        compare(centre(second), "hidden:Score hidden")
        const pill = findChild(second, "hiddenScore")
        pill.forceActiveFocus(Qt.TabFocusReason)
        verify(findChild(pill, "focusRing").visible)
        keyClick(Qt.Key_Return)
        compare(centre(second), "3 - 2")
    }

    // The app bar's and the account section's switches are one state; Tab reaches the bar's
    // and Space flips it; the team list is edited in the account section.
    function test_switches_share_one_state() {
        const page = openHome()
        const rule = page.app.services.spoilers
        const barSwitch = findChild(findChild(page.home, "appBar"), "spoilerSwitch")
        showSection(page.home, "account")
        const accountSwitch = findChild(page.home, "accountSpoilerSwitch")
        tryVerify(() => accountSwitch !== null && accountSwitch.visible, 5000)
        waitForRendering(accountSwitch)

        mouseClick(barSwitch)
        verify(rule.enabled)
        verify(accountSwitch.checked)
        mouseClick(accountSwitch)
        verify(!rule.enabled)
        verify(!barSwitch.checked)

        let steps = 0
        while (!barSwitch.activeFocus && steps++ < 40)
            keyClick(Qt.Key_Tab)
        verify(barSwitch.activeFocus, "Tab never reached the switch")
        verify(findChild(barSwitch, "focusRing").visible)
        keyClick(Qt.Key_Space)
        verify(rule.enabled)
        verify(accountSwitch.checked)

        mouseClick(findChild(page.home, "spoilerListedTeams"))
        verify(!rule.allTeams)
        const field = findChild(page.home, "spoilerTeams")
        field.forceActiveFocus()
        field.text = "Home 1\nhome 1, Away 0"
        keyClick(Qt.Key_Tab)
        verify(findChild(page.home, "saveSpoilerTeams").activeFocus)
        compare(rule.teams, ["Home 1", "Away 0"])

        // Only the listed teams' matches are hidden now.
        showSection(page.home, "live")
        const grid = findChild(page.home, "matchGrid")
        tryVerify(() => grid.view.count === 3, 5000)
        compare(centre(findChild(grid.view.itemAtIndex(1), "matchCard")), "hidden:Score hidden")
        compare(centre(findChild(grid.view.itemAtIndex(2), "matchCard")), "0 - 3")
    }
}
