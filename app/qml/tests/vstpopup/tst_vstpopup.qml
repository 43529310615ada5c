import QtQuick
import QtTest
import "qrc:/"

// The plug-in popup of "In 1/2" over the application's plug-in manager and recorder worker.
Item {
    id: page
    width: 200
    height: 100

    VstPopup { id: popup; inputDevice: "In 1/2"; deviceType: "N6" }
    VstPopup { id: other; inputDevice: "In 2"; deviceType: "N6" }

    SignalSpy { id: importSpy; target: vstManager; signalName: "closeAllVstPopupsRequested" }

    TestCase {
        name: "VstPopup"
        when: windowShown

        // message types of the host's protocol
        readonly property int startRecording: 12
        readonly property int stopRecording: 13
        readonly property int startPlayback: 14
        readonly property int stopPlayback: 15
        readonly property int setParentWindow: 3

        function part(item, name) { return findChild(item, name) }
        function rowOf(index) {
            popup.list.forceLayout()
            return popup.list.itemAtIndex(index)
        }
        function names() {
            var list = []
            for (var i = 0; i < popup.model.count; ++i)
                list.push(popup.model.get(i).vstName)
            return list
        }
        function states() {
            var list = []
            for (var i = 0; i < popup.model.count; ++i)
                list.push(popup.model.get(i).vstState)
            return list
        }

        // the row's "more" button, and the menu shown and laid out
        function openMenu(row) {
            mouseClick(part(rowOf(row), "moreButton"))
            tryCompare(popup.rowMenu, "visible", true)
            compare(popup.rowMenu.row, row)
            waitForRendering(popup.rowMenu.contentItem)
        }

        function initTestCase() {
            tryVerify(function() { return popupTest.hostReady() }, 20000)
            tryCompare(popup.model, "count", 3, 10000)
        }

        function init() {
            popup.rowMenu.close()
            popup.width = 400
            popup.height = 418
            popup.showWindow(100, 100)
            waitForRendering(popup.contentItem)
        }

        function cleanup() {
            for (var i = 0; i < popup.model.count; ++i)
                if (popup.model.get(i).vstState === 1)
                    popup.model.setData(popup.model.index(i, 0), 0, 261)
            popup.visible = false
        }

        function test_window() {
            compare(popup.width, 400)
            compare(popup.height, 418)
            verify(popup.flags & Qt.FramelessWindowHint)
            compare(part(popup.contentItem, "titleText").text, "VST Plugin")
            verify(part(popup.contentItem, "betaBadge").visible)
            compare(rowOf(0).width, 352)
            compare(rowOf(0).height, 36)
            compare(part(popup.contentItem, "recorderBar").width, 352)
            compare(part(popup.contentItem, "recorderBar").height, 56)
            compare(popup.rowMenu.width, 150)
        }

        // a click switches a row on and off; the popup's isActive follows the model
        function test_clickSwitches() {
            var row = rowOf(1)
            mouseClick(row, 40, 18)
            compare(popup.model.get(1).vstState, 1)
            verify(part(row, "stateSwitch").checked)
            tryCompare(popup, "isActive", true, 5000)
            // a click on the switch itself reaches the row
            var toggle = part(row, "stateSwitch")
            var at = toggle.mapToItem(row, toggle.width / 2, toggle.height / 2)
            mouseClick(row, at.x, at.y)
            compare(popup.model.get(1).vstState, 0)
            tryCompare(popup, "isActive", false, 5000)
        }

        // a failed row shows its mark, its switch off, and ignores clicks
        function test_failedRow() {
            popup.model.onWorkerVstStateAck(popupTest.pluginPath("Gamma"), -1)
            var row = rowOf(2)
            verify(part(row, "failedMark").visible)
            verify(!part(row, "stateSwitch").checked)
            mouseClick(row, 40, 18)
            compare(popup.model.get(2).vstState, -1)
            verify(!part(rowOf(0), "failedMark").visible)
        }

        function test_showWindowClamped() {
            var area = popup.availableArea()
            verify(area !== null)
            popup.showWindow(area.x + area.width - 10, area.y + area.height - 10)
            compare(popup.x, area.x + area.width - 400)
            compare(popup.y, area.y + area.height - 418)
            popup.showWindow(area.x - 50, area.y - 50)
            compare(popup.x, area.x)
            compare(popup.y, area.y)
            // larger than the screen: the left and top edges win
            popup.width = area.width + 100
            popup.height = area.height + 100
            popup.showWindow(area.x + 30, area.y + 30)
            compare(popup.x, area.x)
            compare(popup.y, area.y)
        }

        function test_closeRequests() {
            other.showWindow(300, 100)
            vstManager.closeAllVstPopups("In 1/2")
            tryCompare(other, "visible", false)
            verify(popup.visible)
            vstManager.closeAllVstPopups("OTG Input 1/2")
            tryCompare(popup, "visible", false)
            popup.showWindow(100, 100)
            other.showWindow(300, 100)
            vstManager.closeAllVstPopups()
            tryCompare(popup, "visible", false)
            tryCompare(other, "visible", false)
            popup.showWindow(100, 100)
            mouseClick(part(popup.contentItem, "closeButton"))
            tryCompare(popup, "visible", false)
        }

        // the row menu: entries enabled by place, each hides the menu
        function test_rowMenu() {
            openMenu(0)
            verify(!part(popup.rowMenu.contentItem, "menuEntry_up").enabled)
            verify(part(popup.rowMenu.contentItem, "menuEntry_down").enabled)
            mouseClick(part(popup.rowMenu.contentItem, "menuEntry_down"))
            compare(popup.rowMenu.visible, false)
            compare(names(), ["Beta", "Alpha", "Gamma"])
            // the "more" button toggles
            openMenu(2)
            verify(!part(popup.rowMenu.contentItem, "menuEntry_down").enabled)
            mouseClick(part(popup.rowMenu.contentItem, "menuEntry_up"))
            compare(names(), ["Beta", "Gamma", "Alpha"])
            openMenu(1)
            popup.rowMenu.toggleFor(1, part(rowOf(1), "moreButton"))
            compare(popup.rowMenu.visible, false)
            // back to the first order
            popup.model.move(2, 0)
            compare(names(), ["Alpha", "Beta", "Gamma"])
        }

        // "View details" asks the channel's host for the editor
        function test_viewDetails() {
            var before = popupTest.heard(setParentWindow)
            openMenu(0)
            mouseClick(part(popup.rowMenu.contentItem, "menuEntry_details"))
            compare(popup.rowMenu.visible, false)
            verify(popup.model.get(0).vstView)
            tryVerify(function() { return popupTest.heard(setParentWindow) === before + 1 }, 5000)
        }

        // dragging a row over another moves it there, again while the drag goes on
        function test_dragReorders() {
            var first = rowOf(0)
            mousePress(first, 40, 18)
            mouseMove(first, 40, 18 + 36 + 4)
            mouseMove(first, 40, 18 + 72 + 4)
            mouseRelease(first, 40, 18 + 72 + 4)
            compare(names(), ["Beta", "Gamma", "Alpha"])
            // a drag is no click: nothing was switched on
            verify(states().indexOf(1) < 0)
            popup.model.move(2, 0)
            compare(names(), ["Alpha", "Beta", "Gamma"])
        }

        // the recorder bar: record stops a running recording, play cannot be used while recording
        function test_recorderButtons() {
            var record = part(popup.contentItem, "recordButton")
            var play = part(popup.contentItem, "playButton")
            var started = popupTest.heard(startRecording)
            mouseClick(record)
            tryVerify(function() { return popupTest.heard(startRecording) === started + 1 }, 5000)
            popupTest.hostRecording(true)
            verify(popup.model.isRecording)
            verify(!play.enabled)
            var plays = popupTest.heard(startPlayback)
            mouseClick(play)
            wait(300)
            compare(popupTest.heard(startPlayback), plays)
            var stops = popupTest.heard(stopRecording)
            mouseClick(record)
            tryVerify(function() { return popupTest.heard(stopRecording) === stops + 1 }, 5000)
            popupTest.hostRecording(false)
            verify(play.enabled)
            mouseClick(play)
            tryVerify(function() { return popupTest.heard(startPlayback) === plays + 1 }, 5000)
            popupTest.hostPlaying(true)
            var playStops = popupTest.heard(stopPlayback)
            mouseClick(play)
            tryVerify(function() { return popupTest.heard(stopPlayback) === playStops + 1 }, 5000)
            popupTest.hostPlaying(false)
        }

        // showing the popup loads its channel's recording: the time comes from the file
        function test_recordingLoadedOnShow() {
            popupTest.writeRecording("In 1/2", 65000)
            popup.visible = false
            popup.showWindow(100, 100)
            tryCompare(popup.model, "recordDuration", 65000, 10000)
            tryCompare(part(popup.contentItem, "timeText"), "text", "01'05''")
            compare(popup.model.waveformData.length, 60)
        }

        // the footer stays invisible for a list that fits the view
        function test_footerForAFittingList() {
            var footer = part(popup.list, "listFooter")
            verify(footer !== null)
            popup.list.positionViewAtEnd()
            wait(200)
            compare(footer.opacity, 0)
            verify(!footer.visible)
        }

        // "Remove" slides the row out and removes it 500 ms later, from the manager's list too;
        // two removals 200 ms apart remove exactly the two plug-ins chosen
        function test_remove() {
            openMenu(2)
            mouseClick(part(popup.rowMenu.contentItem, "menuEntry_remove"))
            wait(200)
            compare(popup.model.count, 3)
            openMenu(0)
            mouseClick(part(popup.rowMenu.contentItem, "menuEntry_remove"))
            tryCompare(popup.model, "count", 2, 2000)
            compare(names(), ["Alpha", "Beta"])
            tryCompare(popup.model, "count", 1, 2000)
            compare(names(), ["Beta"])
            wait(300)
            compare(names(), ["Beta"])
            // back for the other cases
            popupTest.relist("Alpha")
            popupTest.relist("Gamma")
            tryCompare(popup.model, "count", 3, 5000)
            popup.model.move(rowOfName("Alpha"), 0)
            popup.model.move(rowOfName("Beta"), 1)
            compare(names(), ["Alpha", "Beta", "Gamma"])
        }

        function rowOfName(name) { return names().indexOf(name) }

        // the footer shows only for a list longer than the view, scrolled to its end
        function test_footerForALongList() {
            var extra = ["D1", "D2", "D3", "D4", "D5", "D6"]
            for (var name of extra)
                popupTest.relist(name)
            tryCompare(popup.model, "count", 9, 5000)
            var footer = part(popup.list, "listFooter")
            popup.list.positionViewAtBeginning()
            wait(200)
            verify(!footer.visible)
            popup.list.positionViewAtEnd()
            tryCompare(footer, "opacity", 1, 2000)
            verify(footer.visible)
            for (name of extra)
                popup.model.remove(rowOfName(name))
            compare(popup.model.count, 3)
        }
    }
}
