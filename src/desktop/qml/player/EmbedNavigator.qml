import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// Opens the embedded page as a route of a StackView and keeps its copies in one place: a hard
// reload replaces the page without a transition, Back pops it, and the screen that asked for
// it hears once, when the last copy has gone (opener.embedPageClosed()).
//
// The page is opened by address, so the web engine loads only when the first page needs it.
// When it cannot load (the web engine's modules are missing), the opener's own notice says
// so: the tap must not just do nothing.
QtObject {
    id: root
    property DesktopServices services
    // The page to open (a stand-in that cannot load shows the failure path).
    property url pageUrl: Qt.resolvedUrl("DesktopEmbedPage.qml")
    readonly property string unavailableText: "Embedded player unavailable: the web engine could not be loaded"

    // `opener` is the calling screen's state: its notice(text) signal reaches the window's
    // notices, and it hears embedPageClosed() once the page has gone.
    function open(stack, link, title, opener) {
        // The component is made first: a StackView handed an address that fails to load
        // pushes an empty page anyway, and the user would face a blank screen.
        const component = Qt.createComponent(root.pageUrl)
        const page = component.status === Component.Ready
                   ? stack.push(component, { services: root.services, link: link, title: title,
                                             startFullscreen: false, skipWarmup: false })
                   : null
        if (!page) {
            opener.notice(root.unavailableText)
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
