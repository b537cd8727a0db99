import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Tarvo.App

// What the match detail page draws: the countdown's cells, the kick-off label, the tiles'
// names and how they fit, the header's fallbacks and its team names' shared size, the bell
// by keyboard, and the notices' two looks.
TestCase {
    id: testCase
    name: "MatchDetail"
    width: 1180
    height: 760
    visible: true
    when: windowShown

    Component {
        id: pageComponent
        MatchDetailPage {
            width: 1180
            height: 760
            services: null
        }
    }
    Component {
        id: bannerComponent
        CountdownBanner {
            width: 800
        }
    }
    Component {
        id: appComponent
        TarvoDesktopApp {}
    }
    // The page as the app shows it: in a page stack, with the app's services.
    Component {
        id: stackedPage
        StackView {
            id: stack
            width: 1180
            height: 760
            property var services: null
            property var match: ({})
            initialItem: MatchDetailPage {
                services: stack.services
                match: stack.match
            }
        }
    }
    Component {
        id: toastComponent
        NoticeToast {
            width: 800
        }
    }
    SignalSpy {
        id: noticeSpy
        signalName: "notice"
    }

    function test_countdown_hours_are_not_reduced_to_a_day() {
        const kickoff = new Date(2030, 2, 5, 18, 0, 0)
        const now = new Date(kickoff.getTime() - ((50 * 60 + 3) * 60 + 9) * 1000)
        const banner = createTemporaryObject(bannerComponent, testCase, { kickoff: kickoff })
        banner.countdown.frozenNow = now
        compare(findChild(findChild(banner, "hoursCell"), "cellValue").text, "50")
        compare(findChild(findChild(banner, "minutesCell"), "cellValue").text, "03")
        compare(findChild(findChild(banner, "secondsCell"), "cellValue").text, "09")
    }

    function test_upcoming_match_header_and_tiles() {
        const page = createTemporaryObject(pageComponent, testCase, {
            match: {
                "league_name": "Cup",
                "home_team": "Lions",
                "time": "2099-03-05T00:05:00",
                "streams": [
                    { "name": "HD", "url": "http://127.0.0.1:9/a.m3u8" },
                    { "name": "Backup", "url": "http://127.0.0.1:9/b.m3u8", "type": "YouTube" },
                    { "name": "  ", "url": "http://127.0.0.1:9/c.m3u8" }
                ]
            }
        })
        compare(findChild(page, "detailTitle").text, "Cup")
        compare(findChild(page, "timeLabel").text, "5 Mar · 12:05 AM")
        verify(!findChild(page, "liveBadge").visible)
        compare(findChild(page, "centreText").text, "VS")
        verify(findChild(page, "notLiveWarning").visible)
        tryVerify(() => findChild(page, "countdownBanner") !== null)
        compare(findChild(findChild(page, "awayColumn"), "teamName").text, "Away")
        // No logo address: the placeholder.
        verify(findChild(findChild(page, "homeColumn"), "teamLogoPlaceholder").visible)

        tryVerify(() => findChild(page, "streamTile2") !== null)
        compare(findChild(findChild(page, "streamTile0"), "tileName").text, "HD")
        compare(findChild(findChild(page, "streamTile2"), "tileName").text, "Server 3")
        compare(findChild(findChild(page, "streamTile1"), "tileIcon").name, "ondemand_video")
        compare(findChild(page, "streamTile0").height, 96)
        verify(findChild(page, "streamTile0").width <= 210)
    }

    function test_match_without_details() {
        const page = createTemporaryObject(pageComponent, testCase, { match: { "time": "whenever" } })
        compare(findChild(page, "detailTitle").text, "Match Detail")
        compare(findChild(page, "timeLabel").text, "whenever")
        verify(!findChild(page, "notLiveWarning").visible)
        compare(findChild(page, "countdownBanner"), null)
        compare(findChild(findChild(page, "homeColumn"), "teamName").text, "Home")
        // Without services the streams cannot be fetched: the error state, not a blank page.
        tryVerify(() => findChild(page, "errorState").visible)
    }

    // A change to the list leaves the tiles of links still listed as they are: the focused
    // tile keeps its delegate and its keyboard focus.
    function test_tiles_keep_their_delegates() {
        const a = { "name": "A", "url": "http://127.0.0.1:9/a.m3u8" }
        const b = { "name": "B", "url": "http://127.0.0.1:9/b.m3u8" }
        const page = createTemporaryObject(pageComponent, testCase, { match: { "streams": [a, b] } })
        tryVerify(() => findChild(page, "streamTile1") !== null)
        const first = findChild(page, "streamTile0")
        const second = findChild(page, "streamTile1")
        first.forceActiveFocus()
        page.detailState.tiles.setLinkMaps([a, b, { "name": "C", "url": "http://127.0.0.1:9/c.m3u8" }])
        tryVerify(() => findChild(page, "streamTile2") !== null)
        verify(findChild(page, "streamTile0") === first)
        verify(findChild(page, "streamTile1") === second)
        verify(first.activeFocus)
        compare(findChild(findChild(page, "streamTile2"), "tileName").text, "C")
    }

    // The badge and a two-line name stay inside the 96-pixel tile, in Latin and Myanmar
    // script, in a wide and a narrow window; the check status keeps clear of the badge.
    function test_tile_content_fits_data() {
        return [
            { tag: "wide, Latin", width: 1180, name: "Extra long backup server name for the stream HD" },
            { tag: "wide, Myanmar", width: 1180, name: "ကြည့်နိုင်သော လိုင်းများ ကြည့်နိုင်သော လိုင်းများ အစုံ" },
            { tag: "narrow, Latin", width: 700, name: "Extra long backup server name for the stream HD" },
        ]
    }

    function test_tile_content_fits(data) {
        const page = createTemporaryObject(pageComponent, testCase, {
            width: data.width,
            match: { "streams": [{ "name": data.name, "url": "http://127.0.0.1:9/a.m3u8" }] }
        })
        tryVerify(() => findChild(page, "streamTile0") !== null)
        const tile = findChild(page, "streamTile0")
        const name = findChild(tile, "tileName")
        const icon = findChild(tile, "tileIcon")
        compare(tile.height, 96)
        verify(name.lineCount <= 2)
        const iconTop = icon.parent.mapToItem(tile, 0, 0).y
        const nameBottom = name.mapToItem(tile, 0, name.contentHeight).y
        verify(iconTop >= 4, "badge top " + iconTop)
        verify(nameBottom <= tile.height - 4, "name bottom " + nameBottom)
        const health = findChild(tile, "tileHealth")
        const badgeLeft = icon.parent.mapToItem(tile, 0, 0).x
        verify(health.x + health.width <= badgeLeft, "status overlaps the badge")
    }

    // The two team names share one size: the smaller one that lets each fit its column.
    function test_team_names_share_a_size() {
        const page = createTemporaryObject(pageComponent, testCase, {
            match: { "home_team": "Lions", "away_team": "Borussia Mönchengladbach Reserves", "time": "x" }
        })
        const home = findChild(findChild(page, "homeColumn"), "teamName")
        const away = findChild(findChild(page, "awayColumn"), "teamName")
        compare(home.font.pixelSize, away.font.pixelSize)
        verify(away.font.pixelSize < 16)
        verify(away.contentWidth <= away.width)
        // Names that fit keep the full size.
        const fitting = createTemporaryObject(pageComponent, testCase, {
            match: { "home_team": "Lions", "away_team": "Tigers", "time": "x" }
        })
        compare(findChild(findChild(fitting, "homeColumn"), "teamName").font.pixelSize, 16)
        compare(findChild(findChild(fitting, "awayColumn"), "teamName").font.pixelSize, 16)
    }

    // The bell is in the Tab chain with a ring while focused; Enter sets the reminder and B
    // removes it; each says so in a neutral notice.
    function test_bell_by_keyboard() {
        const app = createTemporaryObject(appComponent, testCase)
        tryVerify(() => app.ready, 5000)
        const kickoff = new Date(Date.now() + 3 * 3600 * 1000)
        const stack = createTemporaryObject(stackedPage, testCase, {
            services: app.services,
            match: { "id": "bell-1", "home_team": "Lions", "away_team": "Tigers",
                     "time": kickoff.toISOString(), "streams": [] }
        })
        const page = stack.currentItem
        tryVerify(() => page.StackView.status === StackView.Active)
        const bell = findChild(page, "detailBell")
        verify(bell.visible)
        noticeSpy.target = page
        noticeSpy.clear()
        page.forceActiveFocus()
        for (let i = 0; i < 10 && !bell.activeFocus; ++i)
            keyClick(Qt.Key_Tab)
        verify(bell.activeFocus, "Tab reaches the bell")
        const ring = findChild(bell, "focusRing")
        verify(ring.visible, "the bell draws its focus ring")
        verify(Qt.colorEqual(ring.border.color, AppTheme.accent))
        keyClick(Qt.Key_Return)
        tryCompare(page.detailState, "reminder", "on")
        compare(noticeSpy.count, 1)
        compare(noticeSpy.signalArguments[0][1], NoticeKind.Neutral)
        keyClick(Qt.Key_B)
        tryCompare(page.detailState, "reminder", "off")
        compare(noticeSpy.count, 2)
        compare(noticeSpy.signalArguments[1][1], NoticeKind.Neutral)
    }

    // Errors are red with a warning sign; confirmations dark with an accent edge and a check.
    function test_notice_looks() {
        const toast = createTemporaryObject(toastComponent, testCase)
        const bubble = findChild(toast, "notice")
        toast.show("Stream address copied", NoticeKind.Neutral)
        verify(Qt.colorEqual(bubble.color, AppTheme.cardRaised))
        compare(findChild(toast, "noticeIcon").name, "check_circle")
        compare(findChild(toast, "noticeText").text, "Stream address copied")
        toast.show("Rivex Player: failed")
        verify(Qt.colorEqual(bubble.color, AppTheme.error))
        compare(findChild(toast, "noticeIcon").name, "error")
        toast.show("Reminder removed", NoticeKind.Neutral)
        toast.show("Failed to remove device: x", NoticeKind.Error)
        verify(Qt.colorEqual(bubble.color, AppTheme.error))
    }
}
