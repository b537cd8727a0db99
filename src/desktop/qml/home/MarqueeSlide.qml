import QtQuick

// The news strip at the bottom of the home page: the text scrolls in a loop. Each round
// starts 20 px in, speeds up over 500 ms, runs at 50 px/s, slows down over 300 ms and rests
// for a second; copies follow each other 300 px apart, as many as fill the strip. Nothing
// shows for blank text.
Rectangle {
    id: root
    property string text
    // Spoiler-free mode hides scores in the text: a click, or Enter or Space with the focus,
    // asks for them.
    property bool scoresHidden: false
    signal revealRequested()
    readonly property string content: text.trim()
    readonly property bool shown: content.length > 0
    readonly property real speed: 50 // px per second at full speed
    readonly property real gap: 300
    readonly property real startInset: 20
    readonly property int accelerateMs: 500
    readonly property int decelerateMs: 300
    readonly property int restMs: 1000
    // One round moves the text by one text width and one gap, so the next copy ends where
    // the first began.
    readonly property real roundDistance: first.implicitWidth + gap
    // Distances covered while the speed ramps up or down (constant acceleration).
    readonly property real accelerateDistance: speed * accelerateMs / 2000
    readonly property real decelerateDistance: speed * decelerateMs / 2000
    property real offset: 0
    property bool moving: false

    implicitHeight: shown ? 30 : 0
    visible: shown
    color: "#0B1525"
    clip: true

    Rectangle {
        width: parent.width
        height: 1
        color: AppTheme.divider
    }

    activeFocusOnTab: shown && scoresHidden
    Keys.onReturnPressed: if (root.scoresHidden) root.revealRequested()
    Keys.onEnterPressed: if (root.scoresHidden) root.revealRequested()
    Keys.onSpacePressed: if (root.scoresHidden) root.revealRequested()
    Accessible.role: root.scoresHidden ? Accessible.Button : Accessible.StaticText
    Accessible.name: root.content
    MouseArea {
        objectName: "marqueeReveal"
        anchors.fill: parent
        enabled: root.scoresHidden
        cursorShape: root.scoresHidden ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.revealRequested()
    }
    // The strip clips its children: its focus ring is drawn inside.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        color: "transparent"
        border.width: 2
        border.color: AppTheme.accent
        visible: root.activeFocus
        z: 100
    }

    Item {
        id: track
        anchors.fill: parent
        Text {
            id: first
            objectName: "marqueeText"
            x: root.startInset - root.offset
            anchors.verticalCenter: parent.verticalCenter
            text: root.content
            textFormat: Text.PlainText
            color: AppTheme.muted
            font.pixelSize: 12
        }
        // Enough copies to fill the strip at every offset: one more than fit in its width.
        Repeater {
            objectName: "marqueeCopies"
            model: root.shown && root.roundDistance > 0 ? Math.ceil(root.width / root.roundDistance) + 1 : 0
            Text {
                required property int index
                x: first.x + (index + 1) * root.roundDistance
                anchors.verticalCenter: parent.verticalCenter
                text: root.content
                textFormat: Text.PlainText
                color: AppTheme.muted
                font.pixelSize: 12
            }
        }
    }
    // The ends fade while the text moves.
    Rectangle {
        anchors.left: parent.left
        width: 36
        height: parent.height
        opacity: root.moving ? 1 : 0
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: root.color }
            GradientStop { position: 1; color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0) }
        }
        Behavior on opacity {
            NumberAnimation { duration: 250 }
        }
    }
    Rectangle {
        anchors.right: parent.right
        width: 36
        height: parent.height
        opacity: root.moving ? 1 : 0
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0) }
            GradientStop { position: 1; color: root.color }
        }
        Behavior on opacity {
            NumberAnimation { duration: 250 }
        }
    }

    SequentialAnimation {
        id: motion
        running: root.shown && root.visible && first.implicitWidth > 0
        loops: Animation.Infinite
        onStopped: root.moving = false

        ScriptAction {
            script: root.moving = true
        }
        NumberAnimation {
            target: root
            property: "offset"
            from: 0
            to: root.accelerateDistance
            duration: root.accelerateMs
            easing.type: Easing.InQuad
        }
        NumberAnimation {
            target: root
            property: "offset"
            from: root.accelerateDistance
            to: root.roundDistance - root.decelerateDistance
            duration: Math.max(0, (root.roundDistance - root.accelerateDistance - root.decelerateDistance) / root.speed * 1000)
        }
        NumberAnimation {
            target: root
            property: "offset"
            from: root.roundDistance - root.decelerateDistance
            to: root.roundDistance
            duration: root.decelerateMs
            easing.type: Easing.OutQuad
        }
        ScriptAction {
            script: root.moving = false
        }
        PauseAnimation {
            duration: root.restMs
        }
        // The second copy now stands where the first started: start over from there.
        ScriptAction {
            script: root.offset = 0
        }
    }
}
