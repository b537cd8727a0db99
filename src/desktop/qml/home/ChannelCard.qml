import QtQuick
import Qt5Compat.GraphicalEffects

// One channel of the grid: its logo and, along the bottom, its name, with a star in the
// corner. Hovering lights the frame and fades in a play symbol; the keyboard focus draws a
// ring. A channel that left the service's lists (a kept favourite) is greyed and offers
// its removal instead of play.
Item {
    id: root
    property string name
    // The name with the searched parts in bold (rich text), or "" while nothing is searched.
    property string nameMarkup
    property string logoUrl
    property bool favourite: false
    property bool canStar: true
    property bool missing: false
    readonly property bool hovered: hover.hovered
    readonly property bool lit: hovered || activeFocus

    signal clicked()
    signal starClicked()
    // The context menu is asked for at this point of the card.
    signal menuRequested(real x, real y)

    activeFocusOnTab: true
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()
    Keys.onMenuPressed: root.menuRequested(root.width / 2, root.height / 2)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_S && event.modifiers === Qt.NoModifier) {
            root.starClicked()
            event.accepted = true
        }
    }
    opacity: missing ? 0.55 : 1

    implicitWidth: 160
    implicitHeight: 170

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: root.clicked()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => root.menuRequested(point.position.x, point.position.y)
    }

    RectangularGlow {
        anchors.fill: frame
        glowRadius: 14
        spread: 0.15
        cornerRadius: frame.radius + glowRadius
        color: Qt.rgba(0.37, 0.64, 1, 0.28)
        opacity: root.lit ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: 150 }
        }
    }

    Rectangle {
        id: frame
        objectName: "channelFrame"
        anchors.fill: parent
        radius: 16
        color: AppTheme.card
        border.width: root.activeFocus ? 2.5 : root.hovered ? 1.5 : 1
        border.color: root.lit ? AppTheme.accent : AppTheme.outline
        Behavior on border.color {
            ColorAnimation { duration: 150 }
        }
    }

    Item {
        id: logoArea
        anchors.top: parent.top
        anchors.bottom: nameBar.top
        width: parent.width

        NetworkLogo {
            anchors.centerIn: parent
            // Clear of the star in the corner on either side, so the logo never runs under it.
            size: Math.min(120, logoArea.height - 8, logoArea.width - (root.canStar ? 84 : 16))
            source: root.logoUrl
        }

        Rectangle {
            objectName: "playSymbol"
            anchors.centerIn: parent
            width: 46
            height: 46
            radius: 23
            color: Qt.rgba(0.02, 0.06, 0.14, 0.72)
            border.width: 1.5
            border.color: AppTheme.accent
            opacity: root.lit ? 1 : 0
            scale: root.lit ? 1 : 0.85
            Behavior on opacity {
                NumberAnimation { duration: 150 }
            }
            Behavior on scale {
                NumberAnimation { duration: 150; easing.type: Easing.OutCubic }
            }
            MaterialIcon {
                anchors.centerIn: parent
                name: root.missing ? "block" : "play_arrow"
                size: 28
                color: AppTheme.accent
            }
        }
    }

    // The name bar; its rectangle reaches above its slot so only the bottom corners are round.
    Item {
        id: nameBar
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 1
        x: 1
        width: parent.width - 2
        height: 34
        clip: true

        Rectangle {
            y: -radius
            width: parent.width
            height: parent.height + radius
            radius: frame.radius - 1
            color: root.lit ? Qt.rgba(0.37, 0.64, 1, 0.14) : Qt.rgba(1, 1, 1, 0.035)
            Behavior on color {
                ColorAnimation { duration: 150 }
            }
        }
        Text {
            objectName: "channelName"
            anchors.centerIn: parent
            width: parent.width - 16
            horizontalAlignment: Text.AlignHCenter
            text: root.nameMarkup.length > 0 ? root.nameMarkup : root.name
            textFormat: root.nameMarkup.length > 0 ? Text.StyledText : Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: root.lit ? AppTheme.accent : AppTheme.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
            Behavior on color {
                ColorAnimation { duration: 150 }
            }
        }
    }

    Text {
        objectName: "missingLabel"
        visible: root.missing
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 10
        text: "No longer offered"
        textFormat: Text.PlainText
        color: AppTheme.muted
        font.pixelSize: 11
    }

    IconButton {
        objectName: "starButton"
        visible: root.canStar
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        implicitWidth: 30
        implicitHeight: 30
        radius: 15
        iconSize: 18
        // A dark disc of its own keeps the star readable on any logo colour.
        fill: hovered ? Qt.rgba(0.06, 0.1, 0.17, 0.95) : Qt.rgba(0.03, 0.06, 0.11, 0.82)
        // The card itself takes the focus; S or its menu stars it.
        focusPolicy: Qt.NoFocus
        iconName: root.missing ? "close" : root.favourite ? "star" : "star_border"
        iconColor: root.favourite && !root.missing ? "#FFC94D" : hovered ? AppTheme.text : AppTheme.muted
        tip: root.missing ? "Remove from favourites" : root.favourite ? "Remove from favourites" : "Add to favourites"
        onClicked: root.starClicked()
    }
}
