import QtQuick

// The keyboard focus ring, drawn just outside its parent control while that control has the
// keyboard focus.
Rectangle {
    id: ring
    // The control whose focus the ring shows (its parent unless set).
    property Item target: parent
    property real ringRadius: 10
    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    radius: ringRadius + 3
    color: "transparent"
    border.width: 2
    border.color: AppTheme.accent
    visible: ring.target !== null && ring.target.activeFocus
    z: 100
}
