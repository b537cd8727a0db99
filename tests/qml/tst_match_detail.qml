import QtQuick
import QtTest
import Tarvo.App

// What the match detail page draws: the countdown's cells, the kick-off label, the tiles'
// names and the header's fallbacks.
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
        compare(findChild(page, "streamTile0").height, 112)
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
}
