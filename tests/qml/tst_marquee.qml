import QtQuick
import QtTest
import Tarvo.App

// The news strip stays filled with its text however short the text is: the copies reach
// past the strip's right end at every point of a round.
TestCase {
    id: testCase
    name: "Marquee"
    width: 1280
    height: 100
    visible: true
    when: windowShown

    Component {
        id: stripComponent
        MarqueeSlide {
            width: 1280
        }
    }

    function rightmostEdge(strip) {
        const first = findChild(strip, "marqueeText")
        let edge = first.x + first.width
        const track = first.parent
        for (let i = 0; i < track.children.length; ++i) {
            const item = track.children[i]
            if (item.text === first.text && item.visible)
                edge = Math.max(edge, item.x + item.width)
        }
        return edge
    }

    function test_short_text_fills_the_strip() {
        const strip = createTemporaryObject(stripComponent, testCase, { text: "Hi" })
        tryVerify(() => findChild(strip, "marqueeText").implicitWidth > 0)
        const round = strip.roundDistance
        for (const offset of [0, round / 2, round - 1]) {
            strip.offset = offset
            verify(rightmostEdge(strip) >= strip.width, "offset " + offset + ": " + rightmostEdge(strip))
        }
    }
}
