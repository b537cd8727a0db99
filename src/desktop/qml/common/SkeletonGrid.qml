import QtQuick

// Twelve card placeholders in the match grid's arrangement, shown while a list loads.
Item {
    id: root
    readonly property real gap: 16
    readonly property real available: Math.max(0, width - 64)
    readonly property int columns: Math.max(1, Math.ceil((available + gap) / (400 + gap)))
    readonly property real tileWidth: (available - gap * (columns - 1)) / columns

    clip: true

    Grid {
        x: 32
        y: 4
        columns: root.columns
        spacing: root.gap
        Repeater {
            model: 12
            CardSkeleton {
                objectName: "cardSkeleton"
                width: root.tileWidth
                height: 180
            }
        }
    }
}
