import QtQuick
import QtTest
import Tarvo.App

// The app bar: navigation entries, the account menu (initial, name, version line, choices)
// and the support menu.
TestCase {
    id: testCase
    name: "AppBar"
    width: 1200
    height: 500
    visible: true
    when: windowShown

    Component {
        id: barComponent
        HomeAppBar {
            width: 1200
            height: 64
        }
    }
    Component {
        id: accountComponent
        AccountMenuBtn {}
    }

    SignalSpy {
        id: sectionSpy
        signalName: "sectionRequested"
    }
    SignalSpy {
        id: logoutSpy
        signalName: "logoutRequested"
    }
    SignalSpy {
        id: contactSpy
        signalName: "contactLinkChosen"
    }

    function pills(bar) {
        const row = findChild(bar, "navigation")
        const out = []
        for (let i = 0; i < row.children.length; ++i) {
            const pill = row.children[i]
            if (pill.visible && pill.label !== undefined)
                out.push(pill)
        }
        return out
    }

    function test_navigation_data() {
        return [
            { tag: "no channel tabs", channels: false, section: "home",
              labels: ["Home", "Match", "Highlight"], selected: "Home" },
            { tag: "channel tabs", channels: true, section: "channels",
              labels: ["Home", "Match", "Highlight", "Channels"], selected: "Channels" },
            { tag: "live", channels: true, section: "live",
              labels: ["Home", "Match", "Highlight", "Channels"], selected: "Match" },
            { tag: "account: nothing highlighted", channels: true, section: "account",
              labels: ["Home", "Match", "Highlight", "Channels"], selected: "" },
        ]
    }

    function test_navigation(data) {
        const bar = createTemporaryObject(barComponent, testCase,
                                          { showChannels: data.channels, sectionName: data.section })
        const entries = pills(bar)
        compare(entries.map(p => p.label), data.labels)
        compare(entries.filter(p => p.selected).map(p => p.label), data.selected ? [data.selected] : [])
        for (const pill of entries)
            compare(findChild(pill, "navLabel").font.bold, pill.selected, pill.label)
    }

    function test_navigation_requests_sections() {
        const bar = createTemporaryObject(barComponent, testCase, { showChannels: true })
        sectionSpy.target = bar
        sectionSpy.clear()
        for (const pill of pills(bar))
            mouseClick(pill)
        compare(sectionSpy.signalArguments.map(a => a[0]), ["home", "live", "highlight", "channels"])
    }

    function test_account_initial_and_name_data() {
        return [
            { tag: "no name", name: undefined, initial: "U", shown: "Account" },
            { tag: "empty name", name: "", initial: "U", shown: "" },
            { tag: "lower-case name", name: "mya", initial: "M", shown: "mya" },
            { tag: "accented name", name: "élodie", initial: "É", shown: "élodie" },
        ]
    }

    function test_account_initial_and_name(data) {
        const button = createTemporaryObject(accountComponent, testCase,
                                             { accountName: data.name, x: 600, y: 10 })
        compare(findChild(findChild(button, "buttonAvatar"), "avatarInitial").text, data.initial)
        compare(findChild(button, "buttonName").text, data.shown)
        mouseClick(button)
        tryCompare(button.menu, "opened", true)
        compare(findChild(findChild(button.menu.contentItem, "headerAvatar"), "avatarInitial").text, data.initial)
        compare(findChild(button.menu.contentItem, "headerName").text, data.shown)
        button.menu.close()
    }

    function test_version_line_data() {
        return [
            { tag: "unknown", version: "", line: "App version" },
            { tag: "known", version: "v1.2.3", line: "Tarvo TV Pro  v1.2.3" },
        ]
    }

    function test_version_line(data) {
        const button = createTemporaryObject(accountComponent, testCase,
                                             { accountName: "mya", versionText: data.version })
        compare(findChild(button.menu.contentItem, "versionLine").text, data.line)
    }

    function test_account_menu_choices_data() {
        return [
            { tag: "settings", item: "settingsItem", section: "account", logout: 0 },
            { tag: "logout", item: "logoutItem", section: "", logout: 1 },
        ]
    }

    function test_account_menu_choices(data) {
        const bar = createTemporaryObject(barComponent, testCase, { signedIn: true, accountName: "mya" })
        sectionSpy.target = bar
        sectionSpy.clear()
        logoutSpy.target = bar
        logoutSpy.clear()
        const button = findChild(bar, "accountButton")
        verify(button.visible)
        verify(!findChild(bar, "signInButton").visible)
        mouseClick(button)
        tryCompare(button.menu, "opened", true)
        const item = findChild(button.menu.contentItem, data.item)
        waitForRendering(item)
        mouseClick(item)
        tryCompare(button.menu, "visible", false)
        compare(sectionSpy.signalArguments.map(a => a[0]), data.section ? [data.section] : [])
        compare(logoutSpy.count, data.logout)
    }

    function test_support_menu() {
        const links = [
            { label: "Telegram", icon: "telegram", url: "https://t.me/x" },
            { label: "Call us", icon: "phone", url: "tel:123" },
            { label: "Contact", icon: "support", url: "https://help.example" },
        ]
        const bar = createTemporaryObject(barComponent, testCase, { contactLinks: links })
        const support = findChild(bar, "supportButton")
        verify(support.visible)
        mouseClick(support)
        tryCompare(support.menu, "opened", true)
        const items = []
        for (let i = 0; i < support.menu.count; ++i) {
            const item = support.menu.itemAt(i)
            if (item && item.objectName === "contactItem")
                items.push(item)
        }
        compare(items.map(i => i.text), ["Telegram", "Call us", "Contact"])
        compare(items.map(i => i.iconName), ["send", "phone", "headset_mic"])
        contactSpy.target = bar
        contactSpy.clear()
        waitForRendering(items[1])
        mouseClick(items[1])
        compare(contactSpy.count, 1)
        compare(contactSpy.signalArguments[0][0], "tel:123")
    }

    function test_no_support_menu_without_links() {
        const bar = createTemporaryObject(barComponent, testCase, { contactLinks: [] })
        verify(!findChild(bar, "supportButton").visible)
    }
}
