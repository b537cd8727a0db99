import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The match detail page as the page stack holds it. The stack reads this file the first time
// a match opens, so the home page's start does not wait for the match page's files.
MatchDetailPage {
    id: page
    required property Item gate
    required property Item homePage

    objectName: "matchDetailPage"
    onCloseRequested: StackView.view.pop()
    onNotice: (text, kind) => page.gate.showNotice(text, kind)
    onEmbedRequested: (link, title) => page.gate.openEmbed(StackView.view, link, title, detailState)
    // The home page waits until this page is gone; the keyboard focus goes back to the card
    // that opened it.
    StackView.onRemoved: {
        page.homePage.pageState.matchPageClosed()
        page.homePage.focusGrid()
    }
}
