import QtQuick

// Stands in for a logo that is missing or failed to load.
Rectangle {
    property real size: 40

    width: size
    height: size
    radius: size / 5
    color: Qt.rgba(1, 1, 1, 0.05)

    MaterialIcon {
        anchors.centerIn: parent
        name: "sports_soccer"
        size: parent.size * 0.45
        color: AppTheme.dim
    }
}
