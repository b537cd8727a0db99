import QtQuick
import QtTest
import Tarvo.App

// The carousel's arrows, page dots and auto-advance timer.
TestCase {
    id: testCase
    name: "PromoCarousel"
    width: 900
    height: 420
    visible: true
    when: windowShown

    Component {
        id: carouselComponent
        PromoCarousel {
            width: 900
            height: 420
        }
    }

    function slides(count) {
        const list = []
        for (let i = 0; i < count; ++i)
            list.push({ coverUrl: "", hasLink: false, url: "", title: "Slide " + i, subtitle: "",
                        badge: "", buttonText: "" })
        return list
    }

    function make(count, interval) {
        const carousel = createTemporaryObject(carouselComponent, testCase,
                                               { slides: slides(count), interval: interval })
        verify(carousel)
        return carousel
    }

    function dots(carousel) {
        const row = findChild(carousel, "pageDots")
        const out = []
        for (let i = 0; i < row.children.length; ++i) {
            if (row.children[i].objectName === "pageDot")
                out.push(row.children[i])
        }
        return out
    }

    // Every index the carousel shows, in order, from now on.
    function recordIndexes(carousel) {
        const seen = []
        carousel.currentIndexChanged.connect(() => seen.push(carousel.currentIndex))
        return seen
    }

    function test_controls_data() {
        return [
            { tag: "one slide", count: 1, controls: false },
            { tag: "three slides", count: 3, controls: true },
        ]
    }

    function test_controls(data) {
        const carousel = make(data.count, 6000)
        compare(findChild(carousel, "carouselArrows").visible, data.controls)
        compare(findChild(carousel, "pageDots").visible, data.controls)
        compare(carousel.autoAdvancing, data.controls)
        compare(dots(carousel).length, data.count)
    }

    // Only a page that has been shown asks for its cover; a page shown once keeps it.
    function test_covers_of_pages_not_shown_are_not_fetched() {
        const list = slides(6)
        for (let i = 0; i < list.length; ++i)
            list[i].coverUrl = "file:///nowhere/cover-" + i + ".png"
        const carousel = createTemporaryObject(carouselComponent, testCase, { slides: list, interval: 60000 })
        verify(carousel)
        const strip = findChild(carousel, "slideStrip")
        const asked = () => {
            const out = []
            for (let i = 0; i < strip.contentItem.children.length; ++i) {
                const image = findChild(strip.contentItem.children[i], "coverImage")
                if (image && String(image.source).length > 0)
                    out.push(String(image.source).replace(/.*cover-(\d+)\.png/, "$1"))
            }
            return out.sort().join(",")
        }
        tryCompare(carousel, "currentIndex", 0)
        compare(asked(), "0")
        carousel.move(1)
        tryCompare(carousel, "currentIndex", 1)
        tryVerify(() => asked() === "0,1")
    }

    function test_one_slide_never_moves() {
        const carousel = make(1, 50)
        const seen = recordIndexes(carousel)
        carousel.move(1)
        carousel.move(-1)
        wait(300)
        compare(seen.length, 0)
        compare(carousel.currentIndex, 0)
    }

    function test_dots_follow_the_page() {
        const carousel = make(3, 60000)
        const d = dots(carousel)
        for (let i = 0; i < 3; ++i) {
            compare(d[i].height, 7)
            compare(d[i].width, i === 0 ? 34 : 8)
        }
        mouseClick(findChild(carousel, "nextArrow"))
        compare(carousel.currentIndex, 1)
        // Animated: the new current dot starts narrow and grows.
        verify(d[1].width < 34)
        tryCompare(d[1], "width", 34, 1000)
        tryCompare(d[0], "width", 8, 1000)
        compare(String(d[1].color), "#ffffff")
    }

    function test_timer_wraps_from_last_to_first() {
        const carousel = make(3, 300)
        carousel.currentIndex = 2
        const seen = recordIndexes(carousel)
        tryVerify(() => seen.length >= 1, 3000)
        compare(seen[0], 0)
    }

    function test_arrows_wrap_data() {
        return [
            { tag: "previous on the first", from: 0, arrow: "previousArrow", to: 2 },
            { tag: "next on the last", from: 2, arrow: "nextArrow", to: 0 },
            { tag: "next in the middle", from: 1, arrow: "nextArrow", to: 2 },
        ]
    }

    function test_arrows_wrap(data) {
        const carousel = make(3, 60000)
        carousel.currentIndex = data.from
        mouseClick(findChild(carousel, data.arrow))
        compare(carousel.currentIndex, data.to)
    }

    // An arrow press keeps the timer's rhythm: the tick due 2 s after creation still comes
    // then (1 s after the press), not 2 s after the press.
    function test_arrows_do_not_restart_timer() {
        const carousel = make(3, 2000)
        wait(1000)
        mouseClick(findChild(carousel, "previousArrow"))
        compare(carousel.currentIndex, 2)
        const seen = recordIndexes(carousel)
        wait(1600)
        compare(seen, [0])
    }

    function test_new_slide_list_data() {
        return [
            { tag: "shrinks from five to two on slide 4", from: 5, to: 2, index: 4, clamped: 1, restarts: true },
            { tag: "same length", from: 3, to: 3, index: 2, clamped: 2, restarts: false },
        ]
    }

    // The list changes 1 s into a 2 s period. A restarted timer ticks 2 s after the change;
    // one left running 1 s after it.
    function test_new_slide_list(data) {
        const carousel = make(data.from, 2000)
        carousel.currentIndex = data.index
        wait(1000)
        carousel.slides = slides(data.to)
        compare(carousel.currentIndex, data.clamped)
        compare(dots(carousel).length, data.to)
        const seen = recordIndexes(carousel)
        wait(1500)
        compare(seen.length, data.restarts ? 0 : 1)
        tryVerify(() => seen.length >= 1, 4000)
        compare(seen[0], (data.clamped + 1) % data.to)
    }

    function test_text_block_follows_current_slide() {
        const carousel = make(3, 60000)
        compare(findChild(carousel, "heroTitle").text, "Slide 0")
        carousel.move(-1)
        compare(findChild(carousel, "heroTitle").text, "Slide 2")
    }

    SignalSpy {
        id: openSpy
        signalName: "openUrl"
    }

    function test_text_block_data() {
        return [
            { tag: "no title: no block, no button", title: "", hasLink: true, buttonText: "Go",
              block: false, button: "" },
            { tag: "link with empty button text", title: "Derby night", hasLink: true, buttonText: "",
              block: true, button: "Open" },
            { tag: "link with button text", title: "Derby night", hasLink: true, buttonText: "Watch now",
              block: true, button: "Watch now" },
            { tag: "no link: no button", title: "Derby night", hasLink: false, buttonText: "Watch now",
              block: true, button: "" },
        ]
    }

    function test_text_block(data) {
        const carousel = createTemporaryObject(carouselComponent, testCase, { slides: [
            { coverUrl: "", hasLink: data.hasLink, url: data.hasLink ? "https://example.org/a" : "",
              title: data.title, subtitle: "", badge: "", buttonText: data.buttonText }] })
        compare(findChild(carousel, "heroCopy").visible, data.block)
        const button = findChild(carousel, "heroButton")
        compare(button.visible && data.block, data.button !== "")
        if (data.button !== "") {
            compare(findChild(carousel, "heroButtonLabel").text, data.button)
            openSpy.target = carousel
            openSpy.clear()
            mouseClick(button)
            compare(openSpy.count, 1)
            compare(openSpy.signalArguments[0][0], "https://example.org/a")
        }
    }

    function test_slide_with_link_opens_on_click_without_title() {
        const carousel = createTemporaryObject(carouselComponent, testCase, { slides: [
            { coverUrl: "", hasLink: true, url: "https://example.org/b", title: "", subtitle: "",
              badge: "", buttonText: "" }] })
        openSpy.target = carousel
        openSpy.clear()
        mouseClick(carousel, carousel.width / 2, 60)
        compare(openSpy.count, 1)
        compare(openSpy.signalArguments[0][0], "https://example.org/b")
    }

    function test_title_size_data() {
        return [
            { tag: "24 characters", title: "abcdefghijklmnopqrstuvwx", size: 46 },
            { tag: "25 characters", title: "abcdefghijklmnopqrstuvwxy", size: 38 },
        ]
    }

    function test_title_size(data) {
        const carousel = createTemporaryObject(carouselComponent, testCase, { slides: [
            { coverUrl: "", hasLink: false, url: "", title: data.title, subtitle: "", badge: "",
              buttonText: "" }] })
        compare(findChild(carousel, "heroTitle").font.pixelSize, data.size)
    }
}
