import QtQuick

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

    signal sectionRequested(string name)
    signal signInRequested()
    signal logoutRequested()
    signal restartRequested()
    signal contactLinkChosen(string url)

    // What the account menu's items do.
    function onMenuSelected(value) {
        if (value === "settings")
            sectionRequested("account")
        else if (value === "restart")
            restartRequested()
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

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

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
