import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Kavro.Models 1.0
import Utils 1.0
import "basics"

// The menu bar under the title bar: Channels, Control Panel, Audio Mode and Help, and the
// audio mode of the application (what it does to the device and the window, and how it is
// stored per model).
ToolBar {
    id: root
    property string currentAudioMode: "velmorix"
    property var dawMaskRectRef
    property var loadLayoutRef
    property var messageTipRef

    property var channelsPopup: null
    property var helpPopup: null
    property var audioModePopup: null
    property var languagePopup: null
    property var appUpdatePopup: null

    readonly property bool hasContainer: typeof widgetContainer !== "undefined" && widgetContainer !== null
    readonly property bool deviceConnected: typeof audioManager !== "undefined" && audioManager !== null
                                            && audioManager.currentDevice !== ""

    position: ToolBar.Header
    z: 100
    height: 24
    background: Item {}

    // mode texts lose their line breaks together with the blanks around them
    function oneLine(text) { return text.replace(/\s*\n\s*/g, "") }

    function modeOfCode(code) {
        return code === 1 ? "daw" : code === 3 ? "mobile" : "velmorix"
    }
    function codeOfMode(mode) {
        return mode === "daw" ? 1 : mode === "mobile" ? 3 : 0
    }

    function applyAudioMode(mode, force) {
        if (mode !== "daw" && mode !== "velmorix" && mode !== "mobile")
            mode = "velmorix"
        if (!force && mode === currentAudioMode)
            return
        currentAudioMode = mode
        // stored before the mixer is told: its worker reads the stored mode when it rebuilds
        // the routes, on its own thread
        if (!force && deviceConnected && typeof configManager !== "undefined" && configManager)
            configManager.setAudioMode(codeOfMode(mode))
        if (mode === "daw" || mode === "mobile") {
            if (typeof vstManager !== "undefined" && vstManager) {
                vstManager.closeAllVstPopups("")
                vstManager.closeVstEditorHost()
            }
            if (typeof sessionManager !== "undefined" && sessionManager)
                sessionManager.closeAllSessionPopups("")
        }
        if (hasContainer) {
            widgetContainer.onCloseOtgMonitor(mode === "mobile")
            widgetContainer.onCloseMicMonitor(mode === "mobile")
        }
        if (mode === "velmorix") {
            if (hasContainer)
                widgetContainer.restoreSoundPadVisibleFromConfig()
            if (typeof audioManager !== "undefined" && audioManager)
                audioManager.reparseCachedDevicesJson()
        } else {
            if (hasContainer)
                widgetContainer.setSoundPadVisible(true, false)
            if (typeof audioManager !== "undefined" && audioManager)
                audioManager.clearRouteForDawMode()
        }
        if (loadLayoutRef)
            loadLayoutRef.visible = mode !== "daw"
    }

    function syncAudioModeFromConfig() {
        if (!deviceConnected) {
            applyAudioMode("velmorix", true)
            return
        }
        var code = configManager.audioMode()
        if (code === 3) {
            configManager.setAudioMode(0)
            applyAudioMode("velmorix", true)
            return
        }
        applyAudioMode(modeOfCode(code), true)
    }

    function switchTip(mode) {
        if (mode === "daw")
            return qsTr("Switched to DAW Exclusive Mode. Other apps will be muted.")
        if (mode === "mobile")
            return qsTr("Switched to Mobile Mode.")
        return qsTr("Switched to Velmorix Mode.")
    }
    function showAudioModeSwitchTip(mode) {
        var tip = switchTip(mode)
        if (tip !== "" && messageTipRef)
            messageTipRef.open("success", tip)
    }
    function showAudioModeMaskClickTip(mode) {
        var tip = mode === "mobile"
            ? qsTr("In Mobile Mode, the software mixer is bypassed. Your input signal is routed directly to the USB output via hardware to ensure maximum compatibility. To re-enable the mixer, please switch to the Velmorix Mode.")
            : qsTr("Velmorix is being used exclusively by your DAW. The software mixer is disabled to prevent audio doubling. Please manage all control within your DAW, or switch Audio Mode to exit Exclusive Mode.")
        tip = oneLine(tip)
        if (tip !== "" && messageTipRef)
            messageTipRef.open("error", tip, true)
    }
    function closeManualMessageTipIfNeeded() {
        if (messageTipRef && messageTipRef.visible && messageTipRef.manualCloseMode)
            messageTipRef.closeMessage()
    }
    function closeAllPopupWindows() {
        for (var p of [channelsPopup, helpPopup, audioModePopup, languagePopup]) {
            if (p)
                p.visible = false
        }
        if (typeof Resize !== "undefined")
            Resize.clearExclusionAreas()
    }
    function hideAllWindows() { closeAllPopupWindows() }

    function armPressDetector() {
        if (typeof Resize !== "undefined")
            Resize.setIsPress()
    }
    function addExclusion(popup) {
        if (typeof Resize !== "undefined")
            Resize.addExclusionArea(Qt.rect(popup.x, popup.y, popup.width, popup.height))
    }
    // the popup under its entry, at the entry's global bottom-left
    function placeUnder(popup, entry) {
        var at = entry.mapToGlobal(0, entry.height)
        popup.x = at.x
        popup.y = at.y
    }

    Connections {
        target: typeof Resize !== "undefined" ? Resize : null
        function onIsPressChanged() {
            if (Resize.isPress)
                root.closeAllPopupWindows()
        }
    }
    Connections {
        target: typeof audioManager !== "undefined" ? audioManager : null
        function onCurrentDeviceChanged() { root.syncAudioModeFromConfig() }
    }
    // the model's own settings are loaded after the device change: take the mode again once
    // the connection's first channel lists are in
    Connections {
        target: HardwareModel
        function onFinishedInit() { root.syncAudioModeFromConfig() }
    }

    // The panels are built by the application after the window's first frame; a click that
    // comes before builds its panel at once.
    Component.onCompleted: Qt.callLater(root.syncAudioModeFromConfig)
    Component.onDestruction: {
        for (var p of [channelsPopup, helpPopup, audioModePopup, languagePopup, appUpdatePopup]) {
            if (p)
                p.destroy()
        }
    }

    component Entry: Button {
        id: entry
        property bool available: true
        flat: true
        height: 24
        padding: 12
        topPadding: 0
        bottomPadding: 0
        hoverEnabled: true
        contentItem: Text {
            text: entry.text
            color: entry.available ? Utils.white : Utils.white_30
            font.family: Utils.fontFamily
            font.pixelSize: 14
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: entry.hovered && entry.available ? Utils.white_12 : "transparent"
        }
    }
    component Divider: Rectangle {
        width: 2
        height: 12
        color: Utils.white_12
        anchors.verticalCenter: parent.verticalCenter
    }

    Row {
        height: parent.height
        spacing: 0
        Entry {
            id: channelsEntry
            objectName: "channelsEntry"
            text: qsTr("Channels")
            available: root.currentAudioMode === "velmorix"
            onClicked: {
                if (!available) {
                    root.closeManualMessageTipIfNeeded()
                    root.showAudioModeMaskClickTip(root.currentAudioMode)
                    root.armPressDetector()
                    return
                }
                root.closeAllPopupWindows()
                if (!root.channelsPopup)
                    root.channelsPopup = channelsPopupComponent.createObject(root)
                root.placeUnder(root.channelsPopup, channelsEntry)
                root.channelsPopup.show()
                Qt.callLater(root.addExclusion, root.channelsPopup)
                root.armPressDetector()
            }
        }
        Divider {}
        Entry {
            objectName: "controlPanelEntry"
            text: qsTr("Control Panel")
            onClicked: {
                root.closeAllPopupWindows()
                if (root.hasContainer) {
                    widgetContainer.initSettingWidget()
                    widgetContainer.setSettingVisible(true)
                }
                root.armPressDetector()
            }
        }
        Divider {}
        Entry {
            id: audioModeEntry
            objectName: "audioModeEntry"
            text: qsTr("Audio Mode")
            onClicked: {
                root.closeAllPopupWindows()
                if (!root.audioModePopup)
                    root.audioModePopup = audioModePopupComponent.createObject(root)
                root.placeUnder(root.audioModePopup, audioModeEntry)
                root.audioModePopup.show()
                root.addExclusion(root.audioModePopup)
                root.armPressDetector()
            }
        }
        Divider {}
        Entry {
            id: helpEntry
            objectName: "helpEntry"
            text: qsTr("Help")
            onClicked: {
                root.closeAllPopupWindows()
                if (!root.helpPopup)
                    root.helpPopup = helpPopupComponent.createObject(root)
                root.placeUnder(root.helpPopup, helpEntry)
                root.helpPopup.show()
                root.addExclusion(root.helpPopup)
                root.armPressDetector()
            }
        }
    }

    component PopupRow: Rectangle {
        id: popupRow
        property alias label: rowText.text
        property url icon
        default property alias extra: rightSide.data
        signal clicked()
        width: 190
        height: 36
        radius: 4
        color: rowMouse.pressed || rowMouse.containsMouse ? Utils.white_12 : "transparent"
        Image {
            id: rowIcon
            visible: popupRow.icon.toString() !== ""
            source: popupRow.icon
            width: 20
            height: 20
            x: 12
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: rowText
            x: rowIcon.visible ? 40 : 12
            // up to the right side's items, elided there
            width: Math.min(implicitWidth, rightSide.x - 8 - x)
            anchors.verticalCenter: parent.verticalCenter
            color: "#FFFFFF"
            font.family: Utils.fontFamily
            font.pixelSize: 14
            elide: Text.ElideRight
        }
        Row {
            id: rightSide
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
        }
        readonly property bool hovered: rowMouse.containsMouse
        MouseArea {
            id: rowMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: popupRow.clicked()
        }
        CustomTooltip {
            text: rowText.text
            showTooltip: rowText.truncated && rowMouse.containsMouse
        }
    }
    component PopupDivider: Rectangle { width: 182; height: 1; x: 4; color: Utils.white_12 }

    Component {
        id: channelsPopupComponent
        MenuPopup {
            objectName: "channelsPopup"
            ChannelItem { channelModel: HardwareModel }
            PopupDivider {}
            ChannelItem { channelModel: VirtualModel }
            PopupDivider {}
            PopupRow {
                id: soundRow
                label: qsTr("Sound")
                icon: "qrc:/res/soundpad_icon.png"
                readonly property bool checked: root.hasContainer ? widgetContainer.soundPadVisible : true
                onClicked: if (root.hasContainer) widgetContainer.setSoundPadVisible(!checked)
                Image {
                    width: 20
                    height: 20
                    source: soundRow.checked ? (soundRow.hovered ? "qrc:/res/checkbox_check_hover.png" : "qrc:/res/checkbox_check.png")
                                             : (soundRow.hovered ? "qrc:/res/checkbox_uncheck_hover.png" : "qrc:/res/checkbox_uncheck.png")
                }
            }
        }
    }

    Component {
        id: audioModePopupComponent
        MenuPopup {
            id: modePopup
            objectName: "audioModePopup"
            contentWidth: 312
            Column {
                spacing: 8
                Repeater {
                    model: [
                        { mode: "daw", title: qsTr("DAW Exclusive Mode"),
                          text: qsTr("Provides a transparent driver path for DAW routing. Prevents overlapping audio signals by silencing the Velmorix mixer.") },
                        { mode: "velmorix", title: qsTr("Simple Mode"),
                          text: qsTr("Enables internal routing and sub-mixes. Optimized for streaming and general use.") },
                        { mode: "mobile", title: qsTr("Mobile Mode"), text: "" },
                    ]
                    Rectangle {
                        id: modeItem
                        objectName: "mode_" + modelData.mode
                        readonly property bool current: root.currentAudioMode === modelData.mode
                        visible: modelData.mode !== "mobile"
                        width: 296
                        height: 100
                        radius: 4
                        color: current ? "#1A576EF6" : (itemMouse.containsMouse ? "#30313C" : "#B330313C")
                        border.width: current ? 1 : 0
                        border.color: "#5C78FF"
                        Image {
                            x: 16
                            y: 12
                            width: 20
                            height: 20
                            source: "qrc:/res/audio_mode_" + modelData.mode + (modeItem.current ? "_check" : "") + ".png"
                        }
                        Row {
                            x: 48
                            y: 12
                            spacing: 8
                            Text {
                                text: modelData.title
                                color: "#FFFFFF"
                                font.family: Utils.fontFamily
                                font.pixelSize: 14
                                font.bold: true
                            }
                            Rectangle {
                                visible: modelData.mode === "velmorix"
                                width: 102
                                height: 18
                                radius: 2
                                color: "#1AF6B436"
                                Text {
                                    anchors.centerIn: parent
                                    text: qsTr("Not for DAW usage")
                                    color: "#FFAE43"
                                    font.family: Utils.fontFamily
                                    font.pixelSize: 10
                                }
                            }
                        }
                        Image {
                            visible: modeItem.current
                            source: "qrc:/res/audio_mode_check.png"
                            width: 16
                            height: 16
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 8
                        }
                        Text {
                            x: 16
                            y: 38
                            width: parent.width - 32
                            text: root.oneLine(modelData.text)
                            color: Utils.white_70
                            font.family: Utils.fontFamily
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                        }
                        MouseArea {
                            id: itemMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: {
                                root.closeManualMessageTipIfNeeded()
                                root.applyAudioMode(modelData.mode)
                                root.showAudioModeSwitchTip(modelData.mode)
                                modePopup.visible = false
                            }
                        }
                        CustomTooltip {
                            text: root.oneLine(modelData.text)
                            showTooltip: itemMouse.containsMouse
                        }
                    }
                }
            }
        }
    }

    Component {
        id: helpPopupComponent
        MenuPopup {
            id: helpPopup
            objectName: "helpPopup"
            onVisibleChanged: if (!visible && root.languagePopup) root.languagePopup.visible = false
            PopupRow {
                objectName: "firmwareRow"
                label: qsTr("Firmware")
                Rectangle {
                    height: 20
                    width: versionRow.implicitWidth + 12
                    radius: 4
                    color: Utils.white_12
                    Row {
                        id: versionRow
                        anchors.centerIn: parent
                        spacing: 4
                        Rectangle {
                            visible: root.hasContainer && widgetContainer.firmwareUpdateAvailable
                            width: 8
                            height: 8
                            radius: 4
                            color: "#2FD4B3"
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: root.hasContainer && widgetContainer.currentFirmwareVersion !== ""
                                  ? "V" + widgetContainer.currentFirmwareVersion : qsTr("V1.0.0")
                            color: Utils.white_70
                            font.family: Utils.fontFamily
                            font.pixelSize: 12
                        }
                    }
                }
                onClicked: {
                    root.closeAllPopupWindows()
                    if (root.hasContainer) {
                        widgetContainer.initUpgradeWidget()
                        widgetContainer.setUpgradeVisible(true)
                    }
                }
            }
            PopupDivider {}
            PopupRow {
                id: languageRow
                objectName: "languageRow"
                label: qsTr("Language")
                Text {
                    id: languageName
                    text: typeof languageManager !== "undefined" && languageManager ? qsTr(languageManager.currentLanguage) : ""
                    color: Utils.white_70
                    font.family: Utils.fontFamily
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
                Image { source: "qrc:/res/arrow_icon.png"; width: 12; height: 12; anchors.verticalCenter: parent.verticalCenter }
                onClicked: {
                    if (!root.languagePopup)
                        root.languagePopup = languagePopupComponent.createObject(root)
                    var at = languageName.mapToGlobal(languageName.width + 10, -12)
                    root.languagePopup.x = at.x
                    root.languagePopup.y = at.y
                    root.addExclusion(root.languagePopup)
                    root.languagePopup.visible = !root.languagePopup.visible
                }
            }
            PopupDivider {}
            PopupRow {
                label: qsTr("User guide")
                onClicked: {
                    root.closeAllPopupWindows()
                    var name = typeof languageManager !== "undefined" && languageManager ? languageManager.currentLanguage : ""
                    Qt.openUrlExternally(name.toLowerCase().indexOf("english") >= 0
                                         ? "https://www.kavro.com/velmorix2/guide/en"
                                         : "https://www.kavro.com/velmorix2/guide/zh")
                }
            }
            PopupRow {
                objectName: "aboutButton"
                label: qsTr("About")
                onClicked: {
                    for (var p of [root.channelsPopup, root.helpPopup, root.languagePopup]) {
                        if (p)
                            p.visible = false
                    }
                    if (typeof Resize !== "undefined")
                        Resize.clearExclusionAreas()
                    // the manager goes in at creation: the popup's completion connects the
                    // language change to a new check only when it already has one
                    if (!root.appUpdatePopup)
                        root.appUpdatePopup = Qt.createComponent("AppUpdatePopup.qml").createObject(root, {
                            appVersionManager: typeof appVersionManager !== "undefined" ? appVersionManager : null })
                    if (root.appUpdatePopup.visible) {
                        root.appUpdatePopup.raise()
                        root.appUpdatePopup.requestActivate()
                    } else {
                        root.appUpdatePopup.show()
                    }
                }
            }
        }
    }

    Component {
        id: languagePopupComponent
        MenuPopup {
            objectName: "languagePopup"
            Repeater {
                model: typeof languageManager !== "undefined" && languageManager ? languageManager.availableLanguages : []
                PopupRow {
                    label: qsTr(modelData)
                    Image {
                        visible: languageManager.currentLanguage === modelData
                        source: "qrc:/res/item_check.png"
                        width: 16
                        height: 16
                    }
                    onClicked: {
                        root.closeManualMessageTipIfNeeded()
                        languageManager.currentLanguage = modelData
                        if (root.hasContainer)
                            widgetContainer.setLanguageStyle(modelData === qsTr("English"))
                        root.closeAllPopupWindows()
                    }
                }
            }
        }
    }
}
