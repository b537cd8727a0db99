import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The splash while the session starts, then the home page, with the login page and the match
// detail page pushed over it when asked for. Notices show at the bottom of the window over
// whatever page is on top.
Item {
    id: gate
    required property TarvoDesktopApp app
    readonly property var session: app ? app.session : null

    // `kind` is a NoticeKind value; errors unless told otherwise.
    function showNotice(text, kind) {
        notice.show(text, kind === undefined ? NoticeKind.Error : kind)
    }

    // Keys of every page: F11 full screen, "?" the shortcuts list.
    Shortcut {
        sequence: "F11"
        onActivated: {
            const window = gate.Window.window
            if (window.visibility === Window.FullScreen)
                window.showNormal()
            else
                window.showFullScreen()
        }
    }
    Shortcut {
        sequence: "?"
        enabled: !shortcuts.opened
        onActivated: shortcuts.open()
    }
    ShortcutsDialog {
        id: shortcuts
    }
    readonly property alias shortcutsDialog: shortcuts

    // A kick-off reminder was clicked: the window comes forward and the match opens over
    // the home page.
    Connections {
        target: gate.app
        function onReminderOpened(match) {
            const window = gate.Window.window
            if (window.visibility === Window.Minimized || window.visibility === Window.Hidden)
                window.showNormal()
            window.raise()
            window.requestActivate()
            gate.openReminderMatch(match)
        }
    }
    property var pageStack: null
    property var homePageItem: null
    function openReminderMatch(match) {
        if (!pageStack || !homePageItem)
            return
        if (pageStack.depth > 1)
            pageStack.pop(null, StackView.Immediate)
        homePageItem.pageState.openReminderMatch(match)
    }

    EmbedNavigator {
        id: embedNavigator
        services: gate.app ? gate.app.services : null
    }
    function openEmbed(stack, link, title, opener) {
        embedNavigator.open(stack, link, title, opener)
    }

    // The pages are read and built in the background while the splash shows (the session's
    // start-up requests and closing pause run meanwhile), so the home page is ready when the
    // session is known. Until then the pages stay hidden and the home page does not start.
    readonly property bool pagesShown: gate.session !== null && !gate.session.booting
                                       && pagesLoader.status === Loader.Ready
    Loader {
        id: pagesLoader
        anchors.fill: parent
        asynchronous: true
        visible: gate.pagesShown
        Component.onCompleted: setSource("HomeStack.qml", { gate: gate })
        onLoaded: {
            gate.pageStack = item
            gate.homePageItem = item.homePage
            if (gate.app)
                gate.app.markPagesBuilt()
        }
    }
    Loader {
        anchors.fill: parent
        active: !gate.pagesShown
        sourceComponent: BootSplash {}
    }

    // Made (and its file read) only when a reminder waits: most runs never show one.
    readonly property var reminderNotice: gate.app ? gate.app.reminderNotice : ({})
    Loader {
        id: reminderLoader
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        anchors.topMargin: 76
        z: 11
        active: gate.reminderNotice.title !== undefined
        Component.onCompleted: setSource("ReminderNotice.qml", { objectName: "reminderNotice" })
    }
    Binding {
        target: reminderLoader.item
        property: "notice"
        value: gate.reminderNotice
        when: reminderLoader.item !== null
    }
    Connections {
        target: reminderLoader.item
        function onOpenRequested() {
            gate.app.openReminderNotice()
        }
        function onDismissed() {
            gate.app.dismissReminderNotice()
        }
    }

    NoticeToast {
        id: notice
        objectName: "windowNotice"
        anchors.bottom: parent.bottom
        // Clear of the home page's news strip.
        anchors.bottomMargin: 50
        z: 10
        onActionTriggered: {
            if (gate.outsidePlayerRetry)
                gate.outsidePlayerRetry.accept()
        }
    }
    // An outside player that ended at once: the next working source on the notice's button.
    readonly property var outsidePlayerRetry: gate.app && gate.app.services ? gate.app.services.outsidePlayerRetry
                                                                             : null
    Connections {
        target: gate.outsidePlayerRetry
        function onOffered(text, actionText) {
            notice.show(text, NoticeKind.Error, actionText)
        }
        function onNotice(text) {
            gate.showNotice(text)
        }
    }
}
