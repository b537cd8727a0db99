import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The pages over the session gate: the home page, with the login page and the match detail
// page pushed over it when asked for. The gate makes it while its splash still shows.
StackView {
    id: stack
    objectName: "pageStack"
    required property Item gate
    readonly property alias homePage: homePage

    initialItem: DesktopHomePage {
        id: homePage
        objectName: "homePage"
        app: stack.gate.app
        onLoginRequested: {
            if (stack.depth === 1)
                stack.pushPage("StackLoginPage.qml", { session: stack.gate.session })
        }
        onNotice: (text, kind) => stack.gate.showNotice(text, kind)
        onShortcutsRequested: stack.gate.shortcutsDialog.open()
        onEmbedRequested: (link, title) => stack.gate.openEmbed(stack, link, title, pageState)
        onMatchRequested: {
            if (stack.depth === 1) {
                stack.pushPage("StackMatchPage.qml", { services: stack.gate.app.services,
                                                       match: pageState.openedMatch(),
                                                       gate: stack.gate, homePage: homePage })
            } else {
                pageState.matchPageClosed()
            }
        }
    }

    // The match page and the login page are read the first time each opens, not with the home
    // page: their files (and the types they use) would otherwise hold up the first frame.
    function pushPage(file, properties) {
        return stack.push(Qt.resolvedUrl(file), properties)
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
