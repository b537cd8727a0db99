import QtQuick
import QtTest
import Tarvo.App

// What a match card shows for the data a match carries: the body layout, the header badge
// or time, and the texts of each layout.
TestCase {
    id: testCase
    name: "MatchCard"
    width: 420
    height: 240
    visible: true
    when: windowShown

    // A port on which nothing listens, so posters fail fast.
    readonly property string assets: "http://127.0.0.1:9/assets/"

    Component {
        id: cardComponent
        MatchCard {
            width: 400
            height: 210
        }
    }

    function makeCard(match) {
        const card = createTemporaryObject(cardComponent, testCase, { card: HomeFormat.matchCard(match, assets) })
        verify(card)
        return card
    }

    function shown(card, name) {
        const item = findChild(card, name)
        verify(item, name)
        return item.visible
    }

    function text(card, name) {
        const item = findChild(card, name)
        verify(item, name)
        return item.text
    }

    function test_layout_and_badge_data() {
        return [
            { tag: "both teams: team layout, live badge even before kick-off",
              match: { home_team: "Arsenal", away_team: "Chelsea", poster: "p.png", live_now: true,
                       time: "2099-03-05T21:05:00" },
              layout: "teamBody", badge: "liveBadge" },
            { tag: "a blank away team and a poster: poster layout",
              match: { home_team: "Arsenal", away_team: "  ", poster: "p.png", is_highlight: true },
              layout: "posterBody", badge: "highlightBadge" },
            { tag: "highlight after kick-off: highlight, never live",
              match: { home_team: "A", away_team: "B", is_highlight: true, time: "2001-01-01T10:00:00Z" },
              layout: "teamBody", badge: "highlightBadge" },
            { tag: "kick-off passed: live",
              match: { league_name: "Cup", time: "2001-01-01T10:00:00Z" },
              layout: "singleTitleBody", badge: "liveBadge" },
            { tag: "future kick-off: time label",
              match: { home_team: "A", away_team: "B", time: "2099-03-05T21:05:00" },
              layout: "teamBody", badge: "timeLabel" },
            { tag: "unparsable time: no badge at all",
              match: { home_team: "A", away_team: "B", time: "tonight" },
              layout: "teamBody", badge: "" },
            { tag: "nothing to show: single title",
              match: {},
              layout: "singleTitleBody", badge: "" },
        ]
    }

    function test_layout_and_badge(data) {
        const card = makeCard(data.match)
        for (const body of ["teamBody", "posterBody", "singleTitleBody"])
            compare(shown(card, body), body === data.layout, body)
        for (const badge of ["liveBadge", "highlightBadge", "timeLabel"])
            compare(shown(card, badge), badge === data.badge, badge)
    }

    function test_team_layout_texts_data() {
        return [
            { tag: "score trimmed", score: " 2 - 1 ", centre: "2 - 1" },
            { tag: "blank score", score: "   ", centre: "VS" },
            { tag: "no score", score: undefined, centre: "VS" },
        ]
    }

    function test_team_layout_texts(data) {
        const match = { league: { name: "La Liga" }, home_team: "Real Madrid", away_team: "Barcelona",
                        time: "2099-03-05T21:05:00" }
        if (data.score !== undefined)
            match.score = data.score
        const card = makeCard(match)
        compare(text(card, "centreText"), data.centre)
        compare(text(card, "leagueName"), "La Liga")
        compare(findChild(findChild(card, "homeTeam"), "teamName").text, "Real Madrid")
        compare(findChild(findChild(card, "awayTeam"), "teamName").text, "Barcelona")
        compare(text(card, "dateLabel"), "5 Mar 2099")
        compare(text(card, "timeLabel"), "5 Mar · 9:05 PM")
    }

    function test_poster_layout() {
        const card = makeCard({ home_team: "UFC 300", poster: "/posters/main.png", time: "2099-03-05T21:05:00" })
        verify(shown(card, "posterBody"))
        compare(text(card, "posterTitle"), "UFC 300")
        compare(text(card, "posterDate"), "5 Mar 2099")
        compare(text(card, "leagueName"), "Match")
        // The base, "/" and the path as given: no slash added or removed at the seam.
        compare(String(findChild(card, "posterImage").source), "http://127.0.0.1:9/assets///posters/main.png")
        // The poster cannot load: the fallback takes its place.
        tryVerify(() => shown(card, "posterFallback"), 5000)
    }

    function test_single_title_layout() {
        const card = makeCard({ league_name: "Formula 1", time: "soon" })
        verify(shown(card, "singleTitleBody"))
        compare(text(card, "singleTitle"), "Formula 1")
        verify(!shown(card, "singleDate"))
    }

    SignalSpy {
        id: clickSpy
        signalName: "clicked"
    }

    function test_click_anywhere_opens() {
        const card = makeCard({ home_team: "A", away_team: "B" })
        clickSpy.target = card
        clickSpy.clear()
        mouseClick(card, 20, 20)
        mouseClick(card, card.width / 2, card.height - 10)
        compare(clickSpy.count, 2)
    }
}
