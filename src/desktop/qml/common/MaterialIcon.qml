import QtQuick

// One glyph of the bundled icon font, chosen by its ligature name ("home", "logout", ...).
Text {
    property string name
    property real size: 20

    width: size
    height: size
    text: name
    textFormat: Text.PlainText
    font.family: AppTheme.iconFont
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: AppTheme.text
}
