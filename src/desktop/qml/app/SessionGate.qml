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

    Loader {
        anchors.fill: parent
        sourceComponent: gate.session && !gate.session.booting ? pages : splash
    }

    ReminderNotice {
        objectName: "reminderNotice"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        anchors.topMargin: 76
        z: 11
        notice: gate.app ? gate.app.reminderNotice : ({})
        onOpenRequested: gate.app.openReminderNotice()
        onDismissed: gate.app.dismissReminderNotice()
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
    Component {
        id: splash
        BootSplash {}
    }
    Component {
        id: pages
        StackView {
            id: stack
            objectName: "pageStack"
            Component.onCompleted: {
                gate.pageStack = stack
                gate.homePageItem = homePage
            }
            initialItem: DesktopHomePage {
                id: homePage
                objectName: "homePage"
                app: gate.app
                onLoginRequested: {
                    if (stack.depth === 1)
                        stack.push(loginPage)
                }
                onNotice: (text, kind) => gate.showNotice(text, kind)
                onShortcutsRequested: shortcuts.open()
                onEmbedRequested: (link, title) => gate.openEmbed(stack, link, title, pageState)
                onMatchRequested: {
                    if (stack.depth === 1) {
                        stack.push(matchPage, { services: gate.app.services,
                                                match: pageState.openedMatch() })
                    } else {
                        pageState.matchPageClosed()
                    }
                }
            }

            Component {
                id: matchPage
                MatchDetailPage {
                    objectName: "matchDetailPage"
                    onCloseRequested: stack.pop()
                    onNotice: (text, kind) => gate.showNotice(text, kind)
                    onEmbedRequested: (link, title) => gate.openEmbed(StackView.view, link, title, detailState)
                    // The home page waits until this page is gone; the keyboard focus goes back
                    // to the card that opened it.
                    StackView.onRemoved: {
                        homePage.pageState.matchPageClosed()
                        homePage.focusGrid()
                    }
                }
            }

            pushEnter: Transition {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: AppTheme.themeAnimationMs }
                NumberAnimation { property: "x"; from: 40; to: 0; duration: AppTheme.themeAnimationMs; easing.type: Easing.OutCubic }
            }
            pushExit: Transition {
                NumberAnimation { property: "opacity"; from: 1; to: 1; duration: AppTheme.themeAnimationMs }
            }
            popEnter: Transition {
                NumberAnimation { property: "opacity"; from: 1; to: 1; duration: AppTheme.themeAnimationMs }
            }
            popExit: Transition {
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: AppTheme.themeAnimationMs }
                NumberAnimation { property: "x"; from: 0; to: 40; duration: AppTheme.themeAnimationMs; easing.type: Easing.InCubic }
            }
        }
    }
    Component {
        id: loginPage
        DesktopLoginPage {
            objectName: "loginPage"
            session: gate.session
            onCloseRequested: StackView.view.pop()
        }
    }
}
