import QtQuick

// One grey placeholder bar.
Rectangle {
    property real corner: 6

    radius: corner
    color: Qt.rgba(1, 1, 1, 0.07)
}
