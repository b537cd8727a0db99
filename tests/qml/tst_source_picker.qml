import QtQuick
import QtTest
import Tarvo.App

// The source picker: its count line (with how many sources work once checked), one tile per
// link with the link's name and type icon, its answers, the tiles' check statuses and their
// menu, and its height against the room it is given.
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
    Component {
        id: linksComponent
        LinkTileModel {
            naming: LinkTileModel.PickerTiles
        }
    }

    // A picker over these links (JSON maps), with any other properties given.
    function makePicker(links, properties) {
        const model = createTemporaryObject(linksComponent, testCase)
        model.setLinkMaps(links)
        const props = properties || {}
        props.links = model
        return createTemporaryObject(pickerComponent, testCase, props)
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
        const picker = makePicker(data.links)
        compare(findChild(picker, "pickerTitle").text, "Sky Sports")
        compare(findChild(picker, "countLine").text, data.line)
        const items = tiles(picker)
        compare(items.map(t => findChild(t, "sourceName").text), data.names)
        compare(items.map(t => findChild(t, "typeIcon").name), data.icons)
    }

    function test_answers() {
        const picker = makePicker([{ name: "A" }, { name: "B" }, { name: "C" }])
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

    SignalSpy {
        id: pickWithSpy
        signalName: "pickedWith"
    }
    SignalSpy {
        id: copySpy
        signalName: "copyRequested"
    }

    // Each tile shows its status's label; the first working tile takes the keyboard focus.
    function test_statuses_and_focus() {
        const picker = makePicker([{ name: "A" }, { name: "B" }, { name: "C" }], {
            health: [{ state: "fails", label: "403", needsHelp: false },
                     { state: "checking", label: "Checking", needsHelp: false },
                     { state: "unchecked", label: "Not checked", needsHelp: false }]
        })
        const items = tiles(picker)
        compare(items.map(t => findChild(t, "healthLabel").text), ["403", "Checking", "Not checked"])
        verify(!findChild(items[1], "healthHelp").visible)
        picker.health = [{ state: "fails", label: "403", needsHelp: false },
                         { state: "works", label: "0.4 s", needsHelp: true },
                         { state: "unchecked", label: "Not checked", needsHelp: false }]
        picker.firstWorking = 1
        compare(findChild(items[1], "healthLabel").text, "0.4 s")
        verify(findChild(items[1], "healthHelp").visible)
        tryVerify(() => items[1].activeFocus)
        // Enter on the focused tile picks it.
        pickSpy.target = picker
        pickSpy.clear()
        keyClick(Qt.Key_Return)
        compare(pickSpy.count, 1)
        compare(pickSpy.signalArguments[0][0], 1)
    }

    // The number keys pick that source wherever the focus is; a number beyond the list
    // does nothing.
    function test_number_keys_pick() {
        const picker = makePicker([{ name: "A" }, { name: "B" }, { name: "C" }])
        const items = tiles(picker)
        items[0].forceActiveFocus()
        pickSpy.target = picker
        pickSpy.clear()
        keyClick(Qt.Key_5)
        compare(pickSpy.count, 0)
        keyClick(Qt.Key_2)
        compare(pickSpy.count, 1)
        compare(pickSpy.signalArguments[0][0], 1)
    }

    // A right click opens the tile's menu: one line per player, then the copy line.
    function test_tile_menu() {
        const picker = makePicker([{ name: "A" }, { name: "B" }], {
            menuEntries: [{ label: "Open in Rivex Player", player: 0, copy: false },
                          { label: "Open in VLC", player: 1, copy: false },
                          { label: "Copy stream address", player: -1, copy: true }]
        })
        pickWithSpy.target = picker
        pickWithSpy.clear()
        copySpy.target = picker
        copySpy.clear()
        const tile = tiles(picker)[1]
        const menu = findChild(tile, "tileMenu")
        mouseClick(tile, 40, 20, Qt.RightButton)
        tryVerify(() => menu.opened)
        compare(menu.count, 3)
        compare(menu.itemAt(1).text, "Open in VLC")
        mouseClick(menu.itemAt(1))
        compare(pickWithSpy.count, 1)
        compare(pickWithSpy.signalArguments[0][0], 1)
        compare(pickWithSpy.signalArguments[0][1], 1)
        tryVerify(() => !menu.visible)
        // The menu key opens it too, with its first line lit, and the keyboard chooses in it.
        tile.forceActiveFocus()
        keyClick(Qt.Key_Menu)
        tryVerify(() => menu.opened)
        compare(menu.currentIndex, 0)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        compare(pickWithSpy.count, 2)
        compare(pickWithSpy.signalArguments[1][1], 1)
        tryVerify(() => !menu.visible)
        tile.forceActiveFocus()
        keyClick(Qt.Key_Menu)
        tryVerify(() => menu.opened)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        compare(copySpy.count, 1)
        compare(copySpy.signalArguments[0][0], 1)
    }

    // Once checks have answered, the count line says how many sources work.
    function test_count_line_with_checks_data() {
        const works = { state: "works", label: "0.4 s", needsHelp: false }
        const fails = { state: "fails", label: "403", needsHelp: false }
        const checking = { state: "checking", label: "Checking", needsHelp: false }
        const unchecked = { state: "unchecked", label: "Not checked", needsHelp: false }
        return [
            { tag: "checks off", health: [unchecked, unchecked, unchecked], line: "3 sources available" },
            { tag: "checks starting", health: [checking, checking, checking], line: "3 sources available" },
            { tag: "checks running", health: [works, fails, checking], line: "3 sources · 1 working so far" },
            { tag: "checks done", health: [works, fails, fails], line: "3 sources · 1 working" },
            { tag: "one not checkable", health: [works, works, unchecked],
              line: "3 sources · 2 working · 1 not checked" },
        ]
    }

    function test_count_line_with_checks(data) {
        const picker = makePicker([{ name: "A" }, { name: "B" }, { name: "C" }], { health: data.health })
        compare(findChild(picker, "countLine").text, data.line)
    }

    // Seven sources show whole where the window has room; with less room the list scrolls.
    function test_height_follows_the_room() {
        const links = []
        for (let i = 1; i <= 7; ++i)
            links.push({ name: "Source " + i })
        const roomy = makePicker(links, { maxHeight: 900 })
        const list = findChild(roomy, "sourceList")
        tryVerify(() => list.contentHeight > 0)
        compare(list.height, list.contentHeight)
        verify(roomy.implicitHeight <= 900)
        const tight = makePicker(links, { maxHeight: 400 })
        const tightList = findChild(tight, "sourceList")
        tryVerify(() => tightList.contentHeight > 0)
        verify(tightList.height < tightList.contentHeight)
        compare(tight.implicitHeight, 400)
    }
}
