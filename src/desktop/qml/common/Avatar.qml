import QtQuick

// A round accent badge with an account's initial.
Rectangle {
    property real size: 28
    property string initial

    width: size
    height: size
    radius: size / 2
    gradient: Gradient {
        GradientStop { position: 0; color: "#7DB5FF" }
        GradientStop { position: 1; color: AppTheme.accent }
    }

    Text {
        objectName: "avatarInitial"
        anchors.centerIn: parent
        text: parent.initial
        textFormat: Text.PlainText
        color: AppTheme.accentInk
        font.pixelSize: Math.round(parent.size * 0.45)
        font.bold: true
    }
}
