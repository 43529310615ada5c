pragma Singleton
import QtQuick

// The look shared by every view: window size, colours and the font of the current language.
QtObject {
    readonly property int mainWindowWidth: 1250
    readonly property int mainWindowHeight: 736

    readonly property color windowBgColor: "#14151B"
    readonly property color menuBgColor: "#1F2028"
    readonly property color channelBgColor: "#30313C"
    readonly property color channelLayoutBgColor: "#1F2028"
    readonly property color sessionButtonBgColor: "#F6B436"
    readonly property color sessionButtonBgColor_7: "#12F6B436"
    readonly property color sessionButtonBgColor_15: "#26F6B436"
    readonly property color white: "#FFFFFF"
    readonly property color white_70: "#B3FFFFFF"
    readonly property color white_50: "#80FFFFFF"
    readonly property color white_30: "#4DFFFFFF"
    readonly property color white_20: "#33FFFFFF"
    readonly property color white_16: "#29FFFFFF"
    readonly property color white_12: "#1FFFFFFF"
    readonly property color white_7: "#12FFFFFF"
    readonly property color handleBorderColor: "#14151B"

    property string fontFamily: typeof languageManager !== "undefined" && languageManager
                                ? languageManager.fontFamily : "Segoe UI"
}
