import QtQuick
import QtTest
import Tarvo.App

// The source picker: its count line, one tile per link with the link's name and type icon,
// and its two answers.
TestCase {
    id: testCase
    name: "SourcePicker"
    width: 520
    height: 600
    visible: true
    when: windowShown

    Component {
        id: pickerComponent
        SourcePicker {
            width: 520
            title: "Sky Sports"
        }
    }

    SignalSpy {
        id: pickSpy
        signalName: "picked"
    }
    SignalSpy {
        id: dismissSpy
        signalName: "dismissed"
    }

    function tiles(picker) {
        const list = findChild(picker, "sourceList")
        const out = []
        for (let i = 0; i < list.count; ++i)
            out.push(list.itemAtIndex(i))
        return out
    }

    function test_tiles_data() {
        return [
            { tag: "no links", links: [], line: "0 sources available", names: [], icons: [] },
            { tag: "one link", links: [{ name: "HD", type: "m3u8" }], line: "1 source available",
              names: ["HD"], icons: ["play_circle_filled"] },
            { tag: "three links",
              links: [{ name: " Main ", type: "YouTube" }, { type: "embed" }, { name: "", type: " embed" }],
              line: "3 sources available",
              names: [" Main ", "Source 2", ""], icons: ["smart_display", "web", "play_circle_filled"] },
        ]
    }

    function test_tiles(data) {
        const picker = createTemporaryObject(pickerComponent, testCase, { links: data.links })
        compare(findChild(picker, "pickerTitle").text, "Sky Sports")
        compare(findChild(picker, "countLine").text, data.line)
        const items = tiles(picker)
        compare(items.map(t => findChild(t, "sourceName").text), data.names)
        compare(items.map(t => findChild(t, "typeIcon").name), data.icons)
    }

    function test_answers() {
        const picker = createTemporaryObject(pickerComponent, testCase,
                                             { links: [{ name: "A" }, { name: "B" }, { name: "C" }] })
        pickSpy.target = picker
        pickSpy.clear()
        dismissSpy.target = picker
        dismissSpy.clear()
        mouseClick(tiles(picker)[1])
        compare(pickSpy.count, 1)
        compare(pickSpy.signalArguments[0][0], 1)
        mouseClick(findChild(picker, "closeButton"))
        compare(dismissSpy.count, 1)
        compare(pickSpy.count, 1)
    }
}
