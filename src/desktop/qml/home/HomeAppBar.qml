import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App

// The bar across the top of the home page: brand, section navigation, the support menu and
// the sign-in button or the account menu.
Rectangle {
    id: root
    // The selected section's name ("home", "live", "highlight", "channels", "account").
    property string sectionName: "home"
    property bool showChannels: false
    // {label, icon, url} per contact link, already filtered and ordered.
    property var contactLinks: []
    property bool signedIn: false
    property var accountName
    property string versionText
    // The search field: offered on grid sections, shown while open.
    property bool searchAvailable: false
    property bool searchOpen: false
    property string searchText
    readonly property alias searchField: searchField
    // Spoiler-free mode's rule: its switch shows while there is one.
    property SpoilerRule spoilers: null

    signal sectionRequested(string name)
    signal signInRequested()
    signal logoutRequested()
    signal restartRequested()
    signal contactLinkChosen(string url)
    signal shortcutsRequested()
    signal searchRequested()
    signal searchEdited(string text)
    signal searchClosed()
    // The user leaves the search field for the results (Down or Enter).
    signal resultsRequested()

    // What the account menu's items do.
    function onMenuSelected(value) {
        if (value === "settings")
            sectionRequested("account")
        else if (value === "restart")
            restartRequested()
        else if (value === "shortcuts")
            shortcutsRequested()
        else if (value === "logout")
            logoutRequested()
    }

    implicitHeight: 64
    color: AppTheme.appBar

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: AppTheme.divider
    }

    Row {
        id: brand
        anchors.left: parent.left
        anchors.leftMargin: 22
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            source: "assets/images/icon_app.png"
            // The picture has its own rounded corners.
            sourceSize: Qt.size(width * 2, height * 2)
            smooth: true
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Tarvo TV Pro"
            color: AppTheme.text
            font.pixelSize: 17
            font.weight: Font.Black
            font.letterSpacing: 0.2
        }
    }

    Row {
        id: nav
        objectName: "navigation"
        anchors.left: brand.right
        anchors.leftMargin: 28
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        NavPill {
            label: "Home"
            iconName: "home"
            selected: root.sectionName === "home"
            onClicked: root.sectionRequested("home")
        }
        NavPill {
            label: "Match"
            iconSource: "assets/images/icon_match.png"
            selected: root.sectionName === "live"
            onClicked: root.sectionRequested("live")
        }
        NavPill {
            label: "Highlight"
            iconSource: "assets/images/icon_highlight.png"
            selected: root.sectionName === "highlight"
            onClicked: root.sectionRequested("highlight")
        }
        NavPill {
            visible: root.showChannels
            label: "Channels"
            iconSource: "assets/images/icon_channels.png"
            selected: root.sectionName === "channels"
            onClicked: root.sectionRequested("channels")
        }
    }

    // The search: a magnifier that opens a field; the field filters as the user types.
    Item {
        id: search
        objectName: "search"
        visible: root.searchAvailable
        anchors.left: nav.right
        anchors.leftMargin: 16
        anchors.right: trailing.left
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        height: 38

        IconButton {
            objectName: "searchButton"
            visible: !root.searchOpen
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            iconName: "search"
            tip: "Search (Ctrl+F)"
            onClicked: root.searchRequested()
        }
        TextField {
            id: searchField
            objectName: "searchField"
            visible: root.searchOpen
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(parent.width, 340)
            height: 38
            leftPadding: 38
            rightPadding: 34
            placeholderText: "Search teams, leagues, channels"
            placeholderTextColor: AppTheme.dim
            color: AppTheme.text
            font.pixelSize: 14
            selectByMouse: true
            // Long pastes are cut; the filter takes at most 200 characters anyway.
            maximumLength: 1000
            text: root.searchText
            onTextEdited: root.searchEdited(text)
            onVisibleChanged: if (visible) forceActiveFocus()
            Connections {
                target: root
                function onSearchTextChanged() {
                    if (searchField.text !== root.searchText)
                        searchField.text = root.searchText
                }
            }
            Keys.onEscapePressed: root.searchClosed()
            Keys.onDownPressed: root.resultsRequested()
            Keys.onReturnPressed: root.resultsRequested()
            Keys.onEnterPressed: root.resultsRequested()
            background: Rectangle {
                radius: 19
                color: AppTheme.field
                border.width: searchField.activeFocus ? 2 : 1
                border.color: searchField.activeFocus ? AppTheme.accent : AppTheme.fieldOutline
            }
            MaterialIcon {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 19
                color: AppTheme.muted
            }
            IconButton {
                objectName: "searchClear"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 28
                implicitHeight: 28
                radius: 14
                iconSize: 16
                iconName: "close"
                tip: "Clear (Esc)"
                onClicked: root.searchClosed()
            }
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Row {
            objectName: "spoilerToggle"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.spoilers !== null
            spacing: 4
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: spoilerSwitch.checked ? "visibility_off" : "visibility"
                size: 18
                color: spoilerSwitch.checked ? AppTheme.accent : AppTheme.muted
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Spoiler-free"
                color: AppTheme.muted
                font.pixelSize: 13
                font.weight: Font.DemiBold
                TapHandler {
                    onTapped: spoilerSwitch.flip()
                }
            }
            SpoilerSwitch {
                id: spoilerSwitch
                objectName: "spoilerSwitch"
                anchors.verticalCenter: parent.verticalCenter
                rule: root.spoilers
                ToolTip.visible: hovered
                ToolTip.text: checked ? "Scores are hidden" : "Hide scores"
                ToolTip.delay: 500
            }
        }
        ContactLinksMenu {
            objectName: "supportButton"
            visible: root.contactLinks.length > 0
            links: root.contactLinks
            onLinkChosen: url => root.contactLinkChosen(url)
        }
        SignInBtn {
            objectName: "signInButton"
            visible: !root.signedIn
            onClicked: root.signInRequested()
        }
        AccountMenuBtn {
            objectName: "accountButton"
            visible: root.signedIn
            accountName: root.accountName
            versionText: root.versionText
            onMenuSelected: value => root.onMenuSelected(value)
        }
    }
}
