import QtQuick
import QtQuick.Controls.Basic
import QtWebEngine
import Tarvo.App
import Tarvo.Embed

// The embedded web player page: a link's web page in a 16:9 box on black, with a top bar that
// fades out. Its decisions live in EmbedPageState; this file owns the web view, forwards its
// events and runs the loads and scripts the state asks for.
//
// Opened by URL (never named by another file), so the web engine loads with the first page.
Rectangle {
    id: root
    color: "black"

    required property DesktopServices services
    // A LinkModel as a JSON map.
    required property var link
    property string title
    property bool startFullscreen: false
    property bool skipWarmup: false
    readonly property alias pageState: page

    // The route's navigator: close this page; replace it, without a transition, by a new copy.
    signal closeRequested()
    signal replaceRequested(var properties)
    // The page left the navigator for good (not replaced by a new copy).
    signal finished()

    EmbedPageState {
        id: page
        services: root.services
        link: root.link
        title: root.title
        startFullscreen: root.startFullscreen
        skipWarmup: root.skipWarmup
        window: root.Window.window
        keyScope: root
        onCloseRequested: root.closeRequested()
        onReplaceRequested: properties => root.replaceRequested(properties)
    }
    Component.onCompleted: page.start()
    property bool ended: false
    function end() {
        page.dispose()
        if (!ended) {
            ended = true
            if (!page.replacingRoute)
                finished()
        }
    }
    Component.onDestruction: end()
    StackView.onRemoved: end()

    // Runs a script in `view` for the state. A view without run-time scripts says so once,
    // and the state sends no more.
    function runScript(view, id, source) {
        if (!view || typeof view.runJavaScript !== "function") {
            page.scriptFailed(id, true)
            return
        }
        try {
            view.runJavaScript(source, result => page.scriptFinished(id, result))
        } catch (error) {
            page.scriptFailed(id, false)
        }
    }

    // F5 or Ctrl+R reloads, as on the other pages (the shortcuts list promises it); Esc and
    // F11 cover Back and Fullscreen.
    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        enabled: root.StackView.status === StackView.Active && !page.warmingUp && !page.stopped
        onActivated: page.hardReload()
    }

    // Takes the keyboard at start. Esc is caught at the window by the state, since the web
    // view keeps the key for itself once it has the focus (a dialog above the page gets it
    // first).
    Item {
        id: keyboardFocus
        focus: true
        Component.onCompleted: forceActiveFocus()
    }

    // 1. The web view, in a 16:9 box, once the configuration is known and without an error.
    Loader {
        id: webLoader
        readonly property rect box: page.videoBox(root.width, root.height)
        x: box.x
        y: box.y
        width: box.width
        height: box.height
        active: page.showWebView
        opacity: page.warmingUp ? 0 : 1
        enabled: !page.warmingUp
        Behavior on opacity {
            NumberAnimation { duration: 120 }
        }
        sourceComponent: WebEngineView {
            id: web
            objectName: "embedWebView"
            backgroundColor: "black"
            profile: EmbedProfile.prepare(page.requestUrl, page.referer, page.userAgent)
            settings.javascriptEnabled: true
            settings.javascriptCanOpenWindows: false
            settings.javascriptCanAccessClipboard: false
            settings.playbackRequiresUserGesture: false
            settings.showScrollBars: false
            settings.pluginsEnabled: false
            settings.fullScreenSupportEnabled: true
            settings.focusOnNavigationEnabled: false
            // Outside pages never hand addresses to other programs of the desktop.
            settings.unknownUrlSchemePolicy: WebEngineSettings.DisallowUnknownUrlSchemes

            // The loads and scripts the state asks for.
            Connections {
                target: page
                function onLoadUrlRequested(url) {
                    web.url = url
                }
                function onLoadHtmlRequested(html, baseUrl) {
                    web.loadHtml(html, baseUrl)
                }
                function onScriptRequested(id, source) {
                    root.runScript(web, id, source)
                }
            }
            Component.onDestruction: page.webViewGone()
            Component.onCompleted: {
                userScripts.collection = page.userScripts.map(script => ({
                    name: script.name,
                    sourceCode: script.source,
                    injectionPoint: WebEngineScript.DocumentCreation,
                    worldId: WebEngineScript.MainWorld,
                    runsOnSubFrames: true
                }))
                page.webViewCreated()
            }
            onLoadingChanged: info => {
                if (info.status === WebEngineLoadingInfo.LoadStartedStatus) {
                    page.loadStarted(info.url)
                } else if (info.status === WebEngineLoadingInfo.LoadSucceededStatus) {
                    page.loadStopped()
                } else if (info.status === WebEngineLoadingInfo.LoadStoppedStatus
                           || info.errorCode === -3) {
                    // "Aborted": the state tells a refused or replaced load from a page that
                    // never came (a download, an empty answer).
                    page.loadAborted(info.url)
                } else if (info.status === WebEngineLoadingInfo.LoadFailedStatus) {
                    page.mainFrameError(info.errorString)
                }
            }
            onLoadProgressChanged: page.progressChanged(loadProgress)
            // Every navigation goes to the state, the app's own loads included: it tells their
            // redirects from the page's own navigations.
            onNavigationRequested: request => {
                if (page.navigationRequested(request.url, request.isMainFrame, request.navigationType))
                    request.accept()
                else
                    request.reject()
            }
            // No new windows, tabs or dialogs: the request is dropped.
            onNewWindowRequested: request => page.newWindowRequested()
            onContextMenuRequested: request => request.accepted = true
            // No zooming (Ctrl and the wheel, or the keyboard): the page keeps its scale.
            onZoomFactorChanged: {
                if (zoomFactor !== 1)
                    zoomFactor = 1
            }
            onJavaScriptDialogRequested: request => {
                request.accepted = true
                request.dialogReject()
            }
            onFeaturePermissionRequested: (origin, feature) => grantFeaturePermission(origin, feature, false)
            onRegisterProtocolHandlerRequested: request => request.reject()
            onFullScreenRequested: request => {
                request.accept()
                if (request.toggleOn !== page.fullscreen)
                    page.toggleFullscreen()
            }
            onRenderProcessTerminated: (status, code) => {
                if (status !== WebEngineView.NormalTerminationStatus)
                    page.mainFrameError("The page stopped unexpectedly")
            }
        }
    }

    // 2. The controls: any pointer activity shows them; they fade 4 s after the last.
    Item {
        id: controls
        objectName: "embedControls"
        anchors.fill: parent
        visible: page.showControls
        HoverHandler {
            onPointChanged: page.pointerActivity()
        }
        PointHandler {
            onActiveChanged: page.pointerActivity()
        }

        Rectangle {
            width: parent.width
            height: 110
            opacity: page.controlsVisible ? 1 : 0
            Behavior on opacity {
                NumberAnimation { duration: 200 }
            }
            gradient: Gradient {
                GradientStop { position: 0; color: "#C2000000" }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        Row {
            id: bar
            objectName: "embedTopBar"
            x: 20
            y: 18
            width: parent.width - 40
            spacing: 14
            opacity: page.controlsVisible ? 1 : 0
            enabled: page.controlsVisible
            Behavior on opacity {
                NumberAnimation { duration: 200 }
            }
            EmbedOverlayButton {
                objectName: "embedBackButton"
                iconName: "arrow_back"
                tip: "Back (Esc)"
                onClicked: page.stopAndPop()
            }
            Text {
                objectName: "embedTitle"
                width: bar.width - 3 * 46 - 3 * bar.spacing
                anchors.verticalCenter: parent.verticalCenter
                text: page.barTitle
                // Backend text: never markup (an <img> in a name would be fetched).
                textFormat: Text.PlainText
                color: "white"
                font.family: AppTheme.fontFamily
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            EmbedOverlayButton {
                objectName: "embedReloadButton"
                iconName: "refresh"
                tip: "Reload"
                onClicked: page.hardReload()
            }
            EmbedOverlayButton {
                objectName: "embedFullscreenButton"
                iconName: page.fullscreen ? "fullscreen_exit" : "fullscreen"
                tip: "Fullscreen"
                onClicked: {
                    page.toggleFullscreen()
                    page.pointerActivity()
                }
            }
        }
        // The site's own player plays this stream: the window cannot keep it for going back
        // or record it, and says so rather than showing controls that do nothing.
        Text {
            objectName: "embedRewindNote"
            x: bar.x + 60
            y: bar.y + bar.height + 2
            width: bar.width - 60
            opacity: bar.opacity
            text: "Played by the site's own player: no going back or recording here"
            color: "#B3FFFFFF"
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            elide: Text.ElideRight
        }
    }

    // 3. Progress while loading, and while the hidden copy warms up.
    Spinner {
        objectName: "embedSpinner"
        anchors.centerIn: parent
        width: 32
        height: 32
        running: page.showSpinner
    }

    // 4. The failure card.
    EmbedErrorCard {
        objectName: "embedErrorCard"
        anchors.centerIn: parent
        visible: page.showErrorCard
        message: page.error
        onRetry: page.hardReload()
        onBack: page.stopAndPop()
    }
}
