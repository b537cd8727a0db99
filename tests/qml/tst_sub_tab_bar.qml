import QtQuick
import QtTest
import Tarvo.App

// The sub-tab bar: one tab per label in order, the selected one accent, bold and underlined.
TestCase {
    id: testCase
    name: "SubTabBar"
    width: 800
    height: 100
    visible: true
    when: windowShown

    Component {
        id: barComponent
        SubTabBar {
            width: 800
        }
    }

    SignalSpy {
        id: clickSpy
        signalName: "tabClicked"
    }

    function tabs(bar) {
        const strip = findChild(bar, "tabStrip")
        const out = []
        for (let i = 0; i < strip.count; ++i)
            out.push(strip.itemAtIndex(i))
        return out
    }

    function test_tabs_data() {
        return [
            { tag: "first selected", labels: ["Premier", "Cup", "Tab 3"], selected: 0 },
            { tag: "last selected", labels: ["Premier", "Cup", "Tab 3"], selected: 2 },
            { tag: "an empty name stays empty", labels: ["", "Cup"], selected: 1 },
        ]
    }

    function test_tabs(data) {
        const bar = createTemporaryObject(barComponent, testCase,
                                          { labels: data.labels, currentIndex: data.selected })
        const items = tabs(bar)
        compare(items.map(t => findChild(t, "tabLabel").text), data.labels)
        for (let i = 0; i < items.length; ++i) {
            const selected = i === data.selected
            const label = findChild(items[i], "tabLabel")
            compare(label.font.bold, selected)
            compare(findChild(items[i], "tabUnderline").visible, selected)
            const expected = selected ? AppTheme.accent : AppTheme.muted
            tryVerify(() => Qt.colorEqual(label.color, expected), 1000, label.text)
        }
    }

    function test_click_selects_by_index() {
        const bar = createTemporaryObject(barComponent, testCase, { labels: ["A", "B", "C"] })
        clickSpy.target = bar
        clickSpy.clear()
        const items = tabs(bar)
        mouseClick(items[2])
        mouseClick(items[0])
        compare(clickSpy.count, 2)
        compare([clickSpy.signalArguments[0][0], clickSpy.signalArguments[1][0]], [2, 0])
    }
}
