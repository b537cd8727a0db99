import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// Opens the embedded page as a route of a StackView and keeps its copies in one place: a hard
// reload replaces the page without a transition, Back pops it, and the screen that asked for
// it hears once, when the last copy has gone (opener.embedPageClosed()).
//
// The page is opened by address, so the web engine loads only when the first page needs it.
QtObject {
    id: root
    property DesktopServices services
    readonly property url pageUrl: Qt.resolvedUrl("DesktopEmbedPage.qml")

    function open(stack, link, title, opener) {
        const page = stack.push(pageUrl, { services: root.services, link: link, title: title,
                                           startFullscreen: false, skipWarmup: false })
        if (!page) {
            opener.embedPageClosed()
            return null
        }
        wire(stack, page, opener)
        return page
    }

    function wire(stack, page, opener) {
        page.closeRequested.connect(() => {
            if (stack.currentItem === page)
                stack.pop()
        })
        page.replaceRequested.connect(properties => {
            const next = stack.replace(page, root.pageUrl, properties, StackView.Immediate)
            if (next)
                wire(stack, next, opener)
            else
                opener.embedPageClosed()
        })
        page.finished.connect(() => opener.embedPageClosed())
    }
}
