import QtQuick
import Qt5Compat.GraphicalEffects

// The featured slides of the Home section: a paged, draggable strip of covers with the
// current slide's text block, arrows and page dots, advancing on its own every `interval`
// milliseconds while there are two or more slides. `slides` are the home page's slide maps.
Item {
    id: root
    property var slides: []
    property int interval: 6000
    property int currentIndex: 0
    readonly property int count: slides ? slides.length : 0
    readonly property bool autoAdvancing: timer.running
    readonly property var currentSlide: count > 0 ? slides[Math.min(currentIndex, count - 1)] : null
    readonly property alias view: view
    // The slide count last seen, to tell a new list of another length from a refreshed one.
    property int knownCount: 0

    signal openUrl(string url)

    implicitHeight: count > 0 ? 420 : 0
    visible: count > 0

    // Any running timer is cancelled; a new one runs only when there is something to advance.
    function restartTimer() {
        timer.stop()
        if (count >= 2)
            timer.start()
    }

    // Arrow steps: -1 previous, +1 next, wrapping at both ends; the timer keeps its rhythm.
    function move(step) {
        if (count < 2 || view.width <= 0)
            return
        animateTo(((currentIndex + step) % count + count) % count, 220)
    }

    function advance() {
        if (count < 2 || view.width <= 0)
            return
        animateTo((currentIndex + 1) % count, 320)
    }

    function animateTo(index, duration) {
        pageAnimation.stop()
        currentIndex = index
        pageAnimation.duration = duration
        pageAnimation.from = view.contentX
        pageAnimation.to = view.originX + index * view.width
        pageAnimation.start()
    }

    function showCurrentPage() {
        pageAnimation.stop()
        if (count > 0 && view.width > 0)
            view.contentX = view.originX + currentIndex * view.width
    }

    onSlidesChanged: {
        // Read the length here: `count` may not have seen the new list yet.
        const length = slides ? slides.length : 0
        if (length === knownCount)
            return
        knownCount = length
        currentIndex = length === 0 ? 0 : Math.max(0, Math.min(currentIndex, length - 1))
        timer.stop()
        if (length >= 2)
            timer.start()
        // The strip rebuilds its pages for the new count; put it back on the current one.
        Qt.callLater(showCurrentPage)
    }
    Component.onCompleted: {
        knownCount = count
        restartTimer()
    }

    Timer {
        id: timer
        interval: root.interval
        repeat: true
        onTriggered: root.advance()
    }

    NumberAnimation {
        id: pageAnimation
        target: view
        property: "contentX"
        easing.type: Easing.OutCubic
    }

    Item {
        id: panel
        objectName: "carouselPanel"
        anchors.fill: parent
        anchors.margins: 20
        // Rounded corners through a mask; the software renderer has no shader effects and
        // clips square instead.
        clip: GraphicsInfo.api === GraphicsInfo.Software
        layer.enabled: !clip
        layer.smooth: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: panel.width
                height: panel.height
                radius: 20
            }
        }

        Rectangle {
            anchors.fill: parent
            color: AppTheme.surface
        }

        ListView {
            id: view
            objectName: "slideStrip"
            anchors.fill: parent
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            boundsBehavior: Flickable.StopAtBounds
            flickDeceleration: 4000
            maximumFlickVelocity: 4000
            interactive: root.count > 1
            // The count alone is the model, so a refreshed list of the same length keeps the
            // pages (and their position); the pages read their slide by index.
            model: root.count
            // Pages off screen are not made ahead, and a page fetches its cover only once it
            // has been on screen: the current page, or one that a drag or an animation shows.
            cacheBuffer: 0
            delegate: PromoSlide {
                required property int index
                readonly property var slide: root.slides[index] || ({})
                readonly property bool onScreen: index === root.currentIndex
                                                 || (view.moving && view.width > 0 && width > 0
                                                     && x + width > view.contentX
                                                     && x < view.contentX + view.width)
                property bool seen: false
                onOnScreenChanged: if (onScreen) seen = true
                Component.onCompleted: seen = onScreen
                width: view.width
                height: view.height
                coverUrl: seen ? (slide.coverUrl || "") : ""
                hasLink: slide.hasLink === true
                onActivated: root.openUrl(slide.url)
            }
            onMovementEnded: {
                const page = Math.round((contentX - originX) / Math.max(1, width))
                root.currentIndex = Math.max(0, Math.min(page, root.count - 1))
            }
            onWidthChanged: root.showCurrentPage()
        }

        // Darkens the lower part for the text; lets clicks through.
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(0.01, 0.03, 0.08, 0.04) }
                GradientStop { position: 0.45; color: Qt.rgba(0.01, 0.03, 0.08, 0.22) }
                GradientStop { position: 1.0; color: Qt.rgba(0.01, 0.03, 0.08, 0.88) }
            }
        }

        // Keeps the text block readable over bright covers; lets clicks through.
        Rectangle {
            anchors.fill: parent
            visible: copy.visible
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: Qt.rgba(0.01, 0.03, 0.08, 0.55) }
                GradientStop { position: 0.55; color: Qt.rgba(0.01, 0.03, 0.08, 0.0) }
            }
        }

        HeroCopy {
            id: copy
            objectName: "heroCopy"
            anchors.left: parent.left
            anchors.leftMargin: 34
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 46
            width: Math.min(460, parent.width - 34 - 140)
            slide: root.currentSlide || ({})
            onOpenRequested: url => root.openUrl(url)
        }

        Row {
            objectName: "carouselArrows"
            visible: root.count >= 2
            anchors.right: parent.right
            anchors.rightMargin: 30
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 34
            spacing: 10
            CarouselArrow {
                objectName: "previousArrow"
                iconName: "chevron_left"
                onClicked: root.move(-1)
            }
            CarouselArrow {
                objectName: "nextArrow"
                iconName: "chevron_right"
                onClicked: root.move(1)
            }
        }

        Row {
            objectName: "pageDots"
            visible: root.count >= 2
            anchors.left: parent.left
            anchors.leftMargin: 36
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 26
            spacing: 6
            Repeater {
                model: root.count
                delegate: Rectangle {
                    required property int index
                    readonly property bool current: index === root.currentIndex
                    objectName: "pageDot"
                    height: 7
                    radius: 3.5
                    width: current ? 34 : 8
                    color: current ? Qt.rgba(1, 1, 1, 1) : Qt.rgba(1, 1, 1, 0.38)
                    Behavior on width {
                        NumberAnimation { duration: 160 }
                    }
                    Behavior on color {
                        ColorAnimation { duration: 160 }
                    }
                }
            }
        }
    }
}
