import QtQuick

// A team in the team layout of a match card: its logo above its name.
Item {
    id: root
    property string logoUrl
    property string name
    // The name with the searched parts in bold (rich text), or "".
    property string markup

    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 8
        NetworkLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 40
            source: root.logoUrl
        }
        Text {
            objectName: "teamName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.markup.length > 0 ? root.markup : root.name
            textFormat: root.markup.length > 0 ? Text.StyledText : Text.PlainText
            // Three cards a row leave about 100 px a name at the smallest window: long names
            // take a second line before they are cut.
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            elide: Text.ElideRight
            maximumLineCount: 2
            lineHeight: 0.95
            color: AppTheme.text
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
}
