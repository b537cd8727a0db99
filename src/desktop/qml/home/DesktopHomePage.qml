import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The home page: app bar, the selected section's body, and the news strip. Its decisions
// live in HomePageState; this file draws them and forwards the user's actions.
Item {
    id: root
    required property TarvoDesktopApp app
    readonly property SessionController session: app ? app.session : null
    readonly property alias pageState: homeState
    readonly property string section: homeState.sectionName
    readonly property bool gridSection: section === "live" || section === "highlight" || section === "channels"

    // The login page must open over this page.
    signal loginRequested()
    // The match detail page must open for homeState.openedMatch().
    signal matchRequested()
    // A transient notice for the window; `kind` is a NoticeKind value.
    signal notice(string text, int kind)
    // The embedded page must open for a link; the view reports its end with
    // pageState.embedPageClosed().
    signal embedRequested(var link, string title)
    // The list of keyboard shortcuts must show.
    signal shortcutsRequested()

    // The keys of this page (while no page or dialog is over it). Pushed pages (login,
    // embedded player) leave this page in the stack, inactive.
    readonly property bool onTop: (root.StackView.view === null || root.StackView.status === StackView.Active)
                                  && !homeState.picker.open && !homeState.matchPageOpen && !homeState.announcement.open
    Shortcut {
        sequences: [StandardKey.Find, "/"]
        enabled: root.onTop && homeState.search.available
        onActivated: {
            homeState.search.show()
            appBar.searchField.forceActiveFocus()
        }
    }
    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        enabled: root.onTop
        onActivated: homeState.reload()
    }
    // Moves the keyboard focus into the visible grid.
    function focusGrid() {
        if (bodyLoader.item && bodyLoader.item.focusGrid)
            bodyLoader.item.focusGrid()
    }

    HomePageState {
        id: homeState
        services: root.app ? root.app.services : null
        session: root.session
        onNotice: (text, kind) => root.notice(text, kind)
        onLoginRequested: root.loginRequested()
        onMatchRequested: root.matchRequested()
        onEmbedRequested: (link, title) => root.embedRequested(link, title)
    }

    // The first load runs once the page's first frame is on screen. The page may be built
    // hidden (behind the start-up splash): frames drawn before it shows do not count.
    property bool started: false
    function startOnce() {
        if (started)
            return
        started = true
        homeState.start()
    }
    Connections {
        target: root.visible ? root.Window.window : null
        function onFrameSwapped() {
            root.startOnce()
        }
    }
    Timer {
        // Without a window that draws (never expected), start anyway.
        interval: 1000
        running: !root.started && root.visible
        onTriggered: root.startOnce()
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.background
    }

    HomeAppBar {
        id: appBar
        objectName: "appBar"
        anchors.top: parent.top
        width: parent.width
        height: 64
        z: 2
        sectionName: homeState.sectionName
        showChannels: homeState.showsChannelsEntry
        contactLinks: homeState.contactLinks
        signedIn: root.session ? root.session.signedIn : false
        accountName: root.session ? root.session.accountName : undefined
        versionText: root.app.versionText
        spoilers: root.app && root.app.services ? root.app.services.spoilers : null
        onSectionRequested: name => homeState.setSectionNamed(name)
        onSignInRequested: root.loginRequested()
        onLogoutRequested: logoutDialog.open()
        onRestartRequested: root.app.restartApp()
        onContactLinkChosen: url => root.app.openContactLink(url)
        onShortcutsRequested: root.shortcutsRequested()
        searchAvailable: homeState.search.available
        searchOpen: homeState.search.open
        searchText: homeState.search.text
        onSearchRequested: homeState.search.show()
        onSearchEdited: text => homeState.search.setText(text)
        onSearchClosed: {
            homeState.search.dismiss()
            root.focusGrid()
        }
        onResultsRequested: root.focusGrid()
    }

    Item {
        id: body
        anchors.top: appBar.bottom
        anchors.bottom: marquee.top
        width: parent.width

        Loader {
            id: bodyLoader
            anchors.fill: parent
            sourceComponent: root.section === "account" ? accountBody
                           : root.section === "home" ? homeBody
                           : gridBody
        }
    }

    MarqueeSlide {
        id: marquee
        objectName: "marquee"
        anchors.bottom: parent.bottom
        width: parent.width
        height: implicitHeight
        text: homeState.marqueeText
        scoresHidden: homeState.marqueeHidden
        onRevealRequested: homeState.revealMarquee()
    }

    Component {
        id: homeBody
        Item {
            Spinner {
                anchors.centerIn: parent
                width: 36
                height: 36
                running: homeState.bodyState === "loading"
            }
            ErrorState {
                anchors.fill: parent
                visible: homeState.bodyState === "error"
                text: homeState.errorMessage
                detail: homeState.errorText
                onRetry: homeState.reload()
            }
            OfflineState {
                anchors.fill: parent
                visible: homeState.bodyState === "offline"
                detail: homeState.offlineDetail
                onRetry: homeState.reload()
            }
            EmptyState {
                anchors.fill: parent
                visible: homeState.bodyState === "empty"
                iconName: "movie"
                text: "No featured slides"
            }
            Loader {
                anchors.fill: parent
                active: homeState.bodyState === "content"
                sourceComponent: PromoCarousel {
                    objectName: "promoCarousel"
                    slides: homeState.slides
                    onOpenUrl: url => homeState.openExternalUrl(url)
                }
            }
        }
    }

    Component {
        id: gridBody
        Item {
            function focusGrid() {
                const grid = root.section === "channels" ? channelGrid.view : matchGrid.view
                if (grid.visible)
                    grid.forceActiveFocus(Qt.TabFocusReason)
            }
            // Esc in the grid clears a search.
            Keys.onEscapePressed: event => {
                event.accepted = homeState.search.open
                homeState.search.dismiss()
            }
            SubTabBar {
                id: tabs
                objectName: "subTabBar"
                visible: homeState.showTabBar
                width: parent.width
                height: visible ? 44 : 0
                labels: homeState.tabLabels
                currentIndex: homeState.selectedTab
                onTabClicked: index => homeState.selectTab(index)
            }

            Item {
                id: headerRow
                anchors.top: tabs.bottom
                anchors.topMargin: 18
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 32
                anchors.rightMargin: 32
                height: 40

                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 14
                    Text {
                        objectName: "sectionTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        text: homeState.sectionTitle
                        color: AppTheme.text
                        font.pixelSize: 24
                        font.weight: Font.Black
                    }
                    IconButton {
                        objectName: "refreshButton"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "refresh"
                        tip: "Refresh (F5)"
                        implicitWidth: 34
                        implicitHeight: 34
                        onClicked: homeState.reload()
                    }
                    Spinner {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        running: homeState.loading
                    }
                }
                Text {
                    objectName: "matchCount"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text.length > 0
                    text: homeState.matchCountText
                    color: AppTheme.muted
                    font.pixelSize: 14
                }
            }

            Item {
                id: content
                anchors.top: headerRow.bottom
                anchors.topMargin: 14
                anchors.bottom: parent.bottom
                width: parent.width

                SkeletonGrid {
                    anchors.fill: parent
                    visible: homeState.bodyState === "loading"
                }
                ErrorState {
                    anchors.fill: parent
                    visible: homeState.bodyState === "error"
                    text: homeState.errorMessage
                    detail: homeState.errorText
                    onRetry: homeState.reload()
                }
                OfflineState {
                    anchors.fill: parent
                    visible: homeState.bodyState === "offline"
                    detail: homeState.offlineDetail
                    onRetry: homeState.reload()
                }
                ChannelGrid {
                    id: channelGrid
                    objectName: "channelGrid"
                    anchors.fill: parent
                    visible: homeState.bodyState === "content" && root.section === "channels"
                    model: homeState.channels
                    emptyText: homeState.emptyText
                    onChannelClicked: index => homeState.openChannel(index)
                    onStarClicked: index => homeState.toggleFavourite(index)
                }
                MatchGrid {
                    id: matchGrid
                    objectName: "matchGrid"
                    anchors.fill: parent
                    visible: homeState.bodyState === "content" && root.section !== "channels"
                    model: homeState.matches
                    emptyText: homeState.emptyText
                    onMatchClicked: index => homeState.openMatch(index)
                    onBellClicked: index => homeState.toggleReminder(index)
                }
            }
        }
    }

    Component {
        id: accountBody
        Flickable {
            contentHeight: accountColumn.implicitHeight + 64
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: accountColumn
                anchors.horizontalCenter: parent.horizontalCenter
                y: 32
                width: Math.min(920, parent.width - 64)
                spacing: 8

                Row {
                    spacing: 12
                    MaterialIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "settings"
                        size: 28
                        color: AppTheme.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Settings"
                        color: AppTheme.text
                        font.pixelSize: 26
                        font.weight: Font.Black
                    }
                }
                Text {
                    width: parent.width
                    text: "Manage your account, devices and player preferences."
                    wrapMode: Text.Wrap
                    color: AppTheme.muted
                    font.pixelSize: 14
                }
                Item {
                    width: 1
                    height: 16
                }
                AccountPanel {
                    objectName: "accountPanel"
                    width: parent.width
                    services: root.app.services
                    session: root.session
                    onLoginRequested: root.loginRequested()
                    onLogoutRequested: logoutDialog.open()
                    onNotice: (text, kind) => root.notice(text, kind)
                }
            }
        }
    }

    // The dialogs below are made the first time they open: most runs never show them, and
    // the home page's first frame does not wait for them. Each opens itself when it is made
    // while its state is already open.
    Loader {
        id: pickerLoader
        active: false
        sourceComponent: Item {
            SourcePickerDialog {
                pickerState: homeState.picker
            }
        }
        Connections {
            target: homeState.picker
            function onChanged() {
                if (homeState.picker.open)
                    pickerLoader.active = true
            }
        }
    }

    Loader {
        id: loadingLoader
        active: false
        sourceComponent: Item {
            PlayerLoadingPopup {
                dialog: homeState.loadingDialog
            }
        }
        Connections {
            target: homeState.loadingDialog
            function onOpenChanged() {
                if (homeState.loadingDialog.open)
                    loadingLoader.active = true
            }
        }
    }

    Loader {
        id: messageLoader
        active: false
        sourceComponent: Item {
            InAppMessageDialog {
                objectName: "appMessageDialog"
                announcement: homeState.announcement
            }
        }
        Connections {
            target: homeState.announcement
            function onChanged() {
                if (homeState.announcement.open)
                    messageLoader.active = true
            }
        }
    }

    ConfirmLogoutDialog {
        id: logoutDialog
        objectName: "logoutDialog"
        onConfirmed: root.app.logout()
    }
}
