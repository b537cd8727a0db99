import QtQuick
import QtTest
import Tarvo.App

// The login page's two modes: texts, and the password hidden and emptied on each switch.
TestCase {
    id: testCase
    name: "LoginPage"
    width: 1100
    height: 720
    visible: true
    when: windowShown

    Component {
        id: pageComponent
        DesktopLoginPage {
            width: 1100
            height: 720
        }
    }

    function texts(page) {
        return {
            heading: findChild(page, "heading").text,
            subtitle: findChild(page, "subtitle").text,
            submit: findChild(page, "submitLabel").text,
            footer: findChild(page, "footerText").text + findChild(page, "footerLink").text,
            icon: findChild(page, "submitButton").iconName,
        }
    }

    readonly property var signInTexts: ({
        heading: "Welcome back",
        subtitle: "Sign in to watch live matches, highlights and channels.",
        submit: "Sign in",
        footer: "Don't have an account?  Create one",
        icon: "login",
    })
    readonly property var createTexts: ({
        heading: "Create account",
        subtitle: "Register your device to get started.",
        submit: "Create account",
        footer: "Already have an account?  Sign in",
        icon: "person_add",
    })

    function test_modes_switch_by_footer() {
        const page = createTemporaryObject(pageComponent, testCase)
        compare(texts(page), signInTexts)
        const footer = findChild(page, "footerArea")
        mouseClick(footer)
        compare(texts(page), createTexts)
        mouseClick(footer)
        compare(texts(page), signInTexts)
    }

    function test_switch_hides_and_clears_password_data() {
        return [
            { tag: "password shown", reveal: true },
            { tag: "password hidden", reveal: false },
        ]
    }

    function test_switch_hides_and_clears_password(data) {
        const page = createTemporaryObject(pageComponent, testCase)
        const name = findChild(page, "nameField")
        const password = findChild(page, "passwordField")
        name.text = "mya"
        password.text = "secret"
        compare(password.input.echoMode, TextInput.Password)
        if (data.reveal) {
            mouseClick(findChild(password, "eyeButton"))
            compare(password.input.echoMode, TextInput.Normal)
            compare(findChild(password, "eyeButton").iconName, "visibility")
        }
        mouseClick(findChild(page, "footerArea"))
        compare(password.text, "")
        compare(password.input.echoMode, TextInput.Password)
        compare(findChild(password, "eyeButton").iconName, "visibility_off")
        compare(name.text, "mya")
        verify(name.focused)
    }

    function test_no_field_focused_on_open() {
        const page = createTemporaryObject(pageComponent, testCase)
        verify(!findChild(page, "nameField").focused)
        verify(!findChild(page, "passwordField").focused)
    }

    function test_enter_in_name_moves_to_password() {
        const page = createTemporaryObject(pageComponent, testCase)
        const name = findChild(page, "nameField")
        name.focusInput()
        keyClick(Qt.Key_Return)
        verify(findChild(page, "passwordField").focused)
    }
}
