import QtQuick
import Qt5Compat.GraphicalEffects

// One channel of the grid: its logo and, along the bottom, its name. Hovering lights the
// frame and fades in a play symbol.
Item {
    id: root
    property string name
    property string logoUrl
    readonly property bool hovered: hover.hovered

    signal clicked()

    implicitWidth: 160
    implicitHeight: 170

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: root.clicked()
    }

    RectangularGlow {
        anchors.fill: frame
        glowRadius: 14
        spread: 0.15
        cornerRadius: frame.radius + glowRadius
        color: Qt.rgba(0.37, 0.64, 1, 0.28)
        opacity: root.hovered ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: 150 }
        }
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 16
        color: AppTheme.card
        border.width: root.hovered ? 1.5 : 1
        border.color: root.hovered ? AppTheme.accent : AppTheme.outline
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
            size: Math.min(120, logoArea.height - 8, logoArea.width - 16)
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
            opacity: root.hovered ? 1 : 0
            scale: root.hovered ? 1 : 0.85
            Behavior on opacity {
                NumberAnimation { duration: 150 }
            }
            Behavior on scale {
                NumberAnimation { duration: 150; easing.type: Easing.OutCubic }
            }
            MaterialIcon {
                anchors.centerIn: parent
                name: "play_arrow"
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
            color: root.hovered ? Qt.rgba(0.37, 0.64, 1, 0.14) : Qt.rgba(1, 1, 1, 0.035)
            Behavior on color {
                ColorAnimation { duration: 150 }
            }
        }
        Text {
            objectName: "channelName"
            anchors.centerIn: parent
            width: parent.width - 16
            horizontalAlignment: Text.AlignHCenter
            text: root.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: root.hovered ? AppTheme.accent : AppTheme.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
            Behavior on color {
                ColorAnimation { duration: 150 }
            }
        }
    }
}
