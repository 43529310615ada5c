/*
 * Checks process lookups end to end: programs are started from a temporary tree, and the name,
 * icon and system flag found for each pid are compared with the expected values. The tree, links,
 * registry file and images are built once and shared. The lookups reach the fixture through two
 * JSON files named by environment variables. The registry file stays as built, while the settings
 * file is rewritten by the tests, so a test has to write its settings before it asks about a
 * process. Where a lookup has several sources, the rows use programs that more than one source
 * could name, so that the expected name shows which source won.
 */
#include "devicemanage.h"

#include "childprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

// Who a process is, over a fixture of shortcut folders, packages, uninstall entries and icons,
// with real processes started from copies of a probe program placed in the fixture.
class TstDeviceIdentity : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the test functions, and runs none of them if it fails. A
    // failed QVERIFY inside a helper returns from that helper only, so the remaining builders
    // still run.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before the builders, because they all prefix their paths with it.
        m_root = m_dir.path();
        buildPrograms();
        buildShortcuts();
        buildRegistry();
        buildIcons();
        // At this point the variable names a file that does not exist yet; the first writeSettings
        // call creates it. The registry file has already been written.
        qputenv("VELMORIX_IDENTITY", (m_root + "/identity.json").toLocal8Bit());
        qputenv("VELMORIX_REGISTRY", (m_root + "/registry.json").toLocal8Bit());
    }

    // The rows follow the expected order of sources: desktop, public desktop, start menu,
    // packages, uninstall keys, then the bare file name. Empty settings mean the fixture's
    // defaults, otherwise the JSON replaces single keys of them.
    void displayName_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("expected");
        QTest::newRow("desktop shortcut names the process without .lnk")
            << "apps/desk/deskapp" << "" << "Desk App";
        QTest::newRow("shortcut target differing in letter case matches")
            << "apps/case/caseapp" << "" << "Case";
        QTest::newRow("shortcut with a relative target")
            << "apps/rel/relapp" << "" << "Relative";
        QTest::newRow("upper-case extension is a shortcut as well")
            << "apps/upper/upperapp" << "" << "x";
        QTest::newRow("public desktop shortcut")
            << "apps/public/publicapp" << "" << "Public App";
        // Desktop/Desk App.lnk and Public/Shadowed.lnk both point to deskapp. The next row empties
        // the desktop folder and so brings out the second name.
        QTest::newRow("desktop comes before the public desktop")
            << "apps/desk/deskapp" << "" << "Desk App";
        QTest::newRow("a missing desktop folder hands on to the public desktop")
            << "apps/desk/deskapp" << "{'desktop': ''}" << "Shadowed";
        QTest::newRow("start menu shortcut")
            << "apps/start/startapp" << "" << "Start App";
        QTest::newRow("shortcut in a start menu subfolder is not searched")
            << "apps/deep/deepapp" << "" << "deepapp";
        // The default package list starts with "Everything", whose location is empty. Taken as a
        // path prefix it would match any program, so this row fails if empty locations are not
        // ruled out.
        QTest::newRow("nothing found keeps the file name with its extension; an empty package location names nothing")
            << "apps/plain/tool.exe" << "" << "tool.exe";
        QTest::newRow("app package before any uninstall entry")
            << "apps/packaged/notes" << "" << "Packaged Notes";
        // A string stands where the list belongs. The program also has the uninstall entry "F
        // Packaged", which supplies the expected name.
        QTest::newRow("failing package list falls through to the uninstall keys")
            << "apps/packaged/notes" << "{'packages': 'unavailable'}" << "Uninstall Notes";
        // The second package would match, yet the uninstall name is expected: an entry without a
        // location stops the search through the packages instead of being skipped.
        QTest::newRow("package without a location ends the package step")
            << "apps/packaged/notes"
            << "{'packages': [{'displayName': 'No Location'},"
               " {'displayName': 'Packaged Notes', 'installedLocation': '$R/apps/packaged'}]}"
            << "Uninstall Notes";
        // The first package matches by location but has no name. "Second" has the same location
        // and must not be used in its place.
        QTest::newRow("package display name that fails ends the package step")
            << "apps/packaged/notes"
            << "{'packages': [{'installedLocation': '$R/apps/packaged'},"
               " {'displayName': 'Second', 'installedLocation': '$R/apps/packaged'}]}"
            << "Uninstall Notes";
        QTest::newRow("package location compares with letter case")
            << "apps/packaged/notes"
            << "{'packages': [{'displayName': 'Upper', 'installedLocation': '$R/apps/PACKAGED'}]}"
            << "Uninstall Notes";
        QTest::newRow("uninstall entry; a location longer than the path and an empty one pass over")
            << "apps/uninstalled/tool" << "" << "Uninstalled App";
        // multi-one and multi-two share a folder, so "B Multi" cannot tell which one it names and
        // the first key is given up; "C Multi later" is not reached. The WOW6432Node key then
        // matches with apps/suite, which holds no executable directly, and gives "Wow Multi".
        QTest::newRow("several executables end the key; the next key is searched, not the next entry")
            << "apps/suite/multi/multi-one" << "" << "Wow Multi";
        // "D Unnamed" matches first but has no DisplayName, so "E Named" with the same location
        // answers. The two programs in the folder's sub directory must not count as further
        // executables.
        QTest::newRow("one executable beside other files and a subfolder names the entry")
            << "apps/unnamed/unnamedapp" << "" << "Named Second";
        QTest::newRow("a value of 260 characters passes its entry over")
            << "apps/longname/lnapp" << "" << "Short Name";
        // The entry says apps/Cased and the program lies in apps/cased, so no source matches and
        // the file name remains. Shortcut targets, in contrast, match in any letter case.
        QTest::newRow("install location compares with letter case")
            << "apps/cased/casedapp" << "" << "casedapp";
        QTest::newRow("the current user's key is searched last")
            << "apps/user/userapp" << "" << "User App";
    }
    // Settings come first, then the process, then the lookup by pid. The lookup needs the process
    // alive, so the child stays in scope until the comparison is done.
    void displayName()
    {
        QFETCH(QString, program);
        QFETCH(QString, settings);
        QFETCH(QString, expected);
        writeSettings(settings);
        ChildProcess child;
        QVERIFY(child.start(m_root + "/" + program, {"sleep"}));
        QCOMPARE(QString::fromStdWString(DeviceManage::GetProcessDisplayName(uint32_t(child.pid()))), expected);
    }

    // Covers an image path longer than 259 characters, both read directly and matched against a
    // shortcut. The link is added to the shared Desktop folder, which buildShortcuts has created,
    // and stays there; it points to this program alone.
    void longPathIsReadWhole()
    {
        writeSettings({});
        QString folder = m_root + "/long";
        // Each pass adds 61 characters until the folder has at least 300; "/longapp" adds 8 more,
        // so the path has 308 or more. Parts of 60 characters stay below the usual limit for a
        // single file name.
        while (folder.size() < 300)
            folder += "/" + QString(60, QChar('d'));
        const QString program = folder + "/longapp";
        QVERIFY(program.size() > 259);
        copyProbe(program);
        QVERIFY(QFile::link(program, m_root + "/Desktop/Long Way.lnk"));
        ChildProcess child;
        QVERIFY(child.start(program, {"sleep"}));
        std::wstring path;
        // Checked apart from the display name, so that a shortened path shows up here and not
        // merely as a shortcut that fails to match.
        QVERIFY(ProcessIdentity::imagePath(child.pid(), &path));
        QCOMPARE(QString::fromStdWString(path), program);
        QCOMPARE(QString::fromStdWString(DeviceManage::GetProcessDisplayName(uint32_t(child.pid()))),
                 QStringLiteral("Long Way"));
    }

    void unreadableProcess_data()
    {
        QTest::addColumn<qint64>("pid");
        QTest::newRow("process 0") << qint64(0);
        QTest::newRow("no such process") << unusedProcessId();
    }
    // A process that cannot be looked up gives the neutral answers: an empty name, no icon and not
    // a system process.
    void unreadableProcess()
    {
        QFETCH(qint64, pid);
        writeSettings({});
        QVERIFY(DeviceManage::GetProcessDisplayName(uint32_t(pid)).empty());
        QVERIFY(!DeviceManage::GetProcessIcon(uint32_t(pid)));
        QVERIFY(!DeviceManage::IsSystemProcess(uint32_t(pid)));
    }

    // Two rules are covered: a path under the configured Windows folder, and a path containing the
    // configured System32 or SysWOW64 part wherever it lies. Both compare with letter case, so
    // windows/lowerapp and other/system32/caseapp are expected to be false.
    void systemProcess_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("expected");
        QTest::newRow("under the Windows folder") << "Windows/winapp" << "" << true;
        QTest::newRow("under the Windows folder in other letter case, outside System32")
            << "windows/lowerapp" << "" << false;
        QTest::newRow("System32 anywhere in the path") << "other/System32/sysapp" << "" << true;
        QTest::newRow("SysWOW64 anywhere in the path") << "other/SysWOW64/wowapp" << "" << true;
        QTest::newRow("system32 in other letter case") << "other/system32/caseapp" << "" << false;
        QTest::newRow("an ordinary program") << "apps/desk/deskapp" << "" << false;
        // An empty string is a prefix of any path, so without a guard this setting would mark
        // every program as a system one.
        QTest::newRow("an empty Windows folder marks nothing")
            << "Windows/winapp" << "{'windowsFolder': ''}" << false;
    }
    void systemProcess()
    {
        QFETCH(QString, program);
        QFETCH(QString, settings);
        QFETCH(bool, expected);
        writeSettings(settings);
        ChildProcess child;
        QVERIFY(child.start(m_root + "/" + program, {"sleep"}));
        QCOMPARE(DeviceManage::IsSystemProcess(uint32_t(child.pid())), expected);
    }

    // The image is found by the program's file name in the icon folders, searched in order. The
    // two colours are expected at the middle of the icon and at the middle of its top row.
    void icon_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("hasIcon");
        QTest::addColumn<QColor>("centre");
        QTest::addColumn<QColor>("topEdge");
        QTest::newRow("PNG of 64 px brought to 32 px") << "apps/desk/deskapp" << true << QColor(Qt::red) << QColor(Qt::red);
        // 64 by 32 shrinks to 32 by 16 and is centred, filling rows 8 to 23. Row 16 is therefore
        // green and row 0 stays transparent.
        QTest::newRow("wide PNG centred on transparency") << "apps/public/publicapp" << true << QColor(Qt::green) << QColor(Qt::transparent);
        QTest::newRow("SVG drawn at 32 px") << "apps/start/startapp" << true << QColor(Qt::blue) << QColor(Qt::blue);
        QTest::newRow("unreadable image in the first folder, a good one in the second") << "apps/rel/relapp" << true << QColor(Qt::yellow) << QColor(Qt::yellow);
        QTest::newRow("no image") << "apps/case/caseapp" << false << QColor() << QColor();
    }
    void icon()
    {
        QFETCH(QString, program);
        QFETCH(bool, hasIcon);
        QFETCH(QColor, centre);
        QFETCH(QColor, topEdge);
        writeSettings({});
        ChildProcess child;
        QVERIFY(child.start(m_root + "/" + program, {"sleep"}));
        const DeviceManage::Icon icon = DeviceManage::GetProcessIcon(uint32_t(child.pid()));
        QCOMPARE(bool(icon), hasIcon);
        // Without an icon there is nothing to dereference below, and the row's colours are unset.
        if (!hasIcon)
            return;
        QCOMPARE(icon->width, ProcessIdentity::kIconSize);
        QCOMPARE(icon->height, ProcessIdentity::kIconSize);
        // The literals here and in the indexes below assume an icon size of 32 and must change
        // along with kIconSize. A wrong size ends the test before any pixel is read.
        QCOMPARE(icon->argb.size(), size_t(32 * 32));
        // Pixels lie row by row: 16 * 32 + 16 = 528 is row 16, column 16, and index 16 is row 0,
        // column 16.
        QCOMPARE(QColor::fromRgba(icon->argb[16 * 32 + 16]), centre);
        const QColor top = QColor::fromRgba(icon->argb[16]);
        QCOMPARE(top.alpha(), topEdge.alpha());
        // The colour of a fully transparent pixel means nothing, so it is compared only where the
        // pixel should be visible.
        if (topEdge.alpha())
            QCOMPARE(top, topEdge);
    }

    // Expected to be true from build 22000 on, and only for version 10.0: the row 11.0.22000 has a
    // sufficient build but another major number. Text that is no version counts as older.
    void windows11_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("expected");
        QTest::newRow("10.0.21999") << "10.0.21999" << false;
        QTest::newRow("10.0.22000") << "10.0.22000" << true;
        QTest::newRow("10.0.26100") << "10.0.26100" << true;
        QTest::newRow("11.0.22000") << "11.0.22000" << false;
        QTest::newRow("6.3.9600") << "6.3.9600" << false;
        QTest::newRow("not a version") << "eleven" << false;
    }
    void windows11()
    {
        QFETCH(QString, version);
        QFETCH(bool, expected);
        writeSettings(QString("{'windowsVersion': '%1'}").arg(version));
        QCOMPARE(IsWindows11(), expected);
    }

    // none.json is not created by the fixture, so this asks for the answer without settings. The
    // variable applies to the whole process and is pointed back at the fixture afterwards.
    void defaultIsBeforeWindows11()
    {
        qputenv("VELMORIX_IDENTITY", (m_root + "/none.json").toLocal8Bit());
        QVERIFY(!IsWindows11());
        qputenv("VELMORIX_IDENTITY", (m_root + "/identity.json").toLocal8Bit());
    }

private:
    // Expects the probe beside the test executable. QFile::copy does not overwrite, so a target
    // path can be used only once. The copies have the same content; their paths alone tell the
    // programs apart.
    void copyProbe(const QString &target)
    {
        QDir().mkpath(QFileInfo(target).absolutePath());
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/velmorix-process-probe", target));
        QVERIFY(QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner));
    }

    // The target goes into the link as given, whether relative or in changed letter case, and need
    // not exist. The shortcut path is relative to the fixture folder.
    void link(const QString &target, const QString &shortcut)
    {
        QDir().mkpath(QFileInfo(m_root + "/" + shortcut).absolutePath());
        QVERIFY2(QFile::link(target, m_root + "/" + shortcut), qPrintable(shortcut));
    }

    void buildPrograms()
    {
        // Windows and windows, and likewise System32 and system32, are separate folders only on a
        // file system that distinguishes letter case.
        for (const char *program :
             {"apps/desk/deskapp", "apps/case/caseapp", "apps/rel/relapp", "apps/upper/upperapp",
              "apps/public/publicapp", "apps/start/startapp", "apps/deep/deepapp", "apps/plain/tool.exe",
              "apps/packaged/notes", "apps/uninstalled/tool", "apps/suite/multi/multi-one", "apps/suite/multi/multi-two",
              "apps/unnamed/unnamedapp", "apps/unnamed/sub/other-one", "apps/unnamed/sub/other-two",
              "apps/longname/lnapp", "apps/cased/casedapp", "apps/user/userapp", "Windows/winapp",
              "windows/lowerapp", "other/System32/sysapp", "other/SysWOW64/wowapp", "other/system32/caseapp"})
            copyProbe(m_root + "/" + program);
        // Opening for writing is enough to create the empty file. It lies beside the program
        // without being executable, so it must not count when the executables of the folder are
        // counted.
        QFile readme(m_root + "/apps/unnamed/readme.txt");
        QVERIFY(readme.open(QIODevice::WriteOnly));
        QFile multiReadme(m_root + "/apps/suite/multi/readme.txt");
        QVERIFY(multiReadme.open(QIODevice::WriteOnly));
    }

    void buildShortcuts()
    {
        // Entries named *.lnk that are no shortcut come first in name order and are passed over.
        QVERIFY(QDir().mkpath(m_root + "/Desktop/a folder.lnk"));
        QFile notALink(m_root + "/Desktop/broken.lnk");
        QVERIFY(notALink.open(QIODevice::WriteOnly));
        link(m_root + "/apps/desk/deskapp", "Desktop/Desk App.lnk");
        // The whole path is in upper case, including the fixture folder, so on a file system with
        // letter case the link leads nowhere. A match has to come from comparing the target's
        // text.
        link((m_root + "/apps/case/caseapp").toUpper(), "Desktop/Case.lnk");
        // Resolved from the folder of the link: Desktop/../apps/rel/relapp is apps/rel/relapp
        // under the fixture folder.
        link("../apps/rel/relapp", "Desktop/Relative.lnk");
        link(m_root + "/apps/upper/upperapp", "Desktop/x.LNK");
        link(m_root + "/apps/desk/deskapp", "Desktop/Desk App.txt");
        link(m_root + "/apps/public/publicapp", "Public/Public App.lnk");
        link(m_root + "/apps/desk/deskapp", "Public/Shadowed.lnk");
        link(m_root + "/apps/start/startapp", "Programs/Start App.lnk");
        link(m_root + "/apps/deep/deepapp", "Programs/Sub/Deep.lnk");
    }

    // Writes one flat JSON object that maps a full key path to its values. QJsonObject keeps its
    // keys sorted, so the leading digit or letter of an entry decides its place, not the order of
    // the statements below.
    void buildRegistry()
    {
        const QString hklm = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
        const QString wow = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
        const QString hkcu = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
        const auto entry = [this](const QString &location, const QString &name) {
            QJsonObject values;
            values["InstallLocation"] = QJsonObject{{"type", "REG_SZ"}, {"data", location}};
            // A null name leaves the value out altogether, as for "D Unnamed"; an empty but
            // non-null name would still be written.
            if (!name.isNull())
                values["DisplayName"] = QJsonObject{{"type", "REG_SZ"}, {"data", name}};
            return values;
        };
        const QString apps = m_root + "/apps";
        QJsonObject keys;
        keys[hklm + "0 Longer"] = entry(apps + "/uninstalled/tool/more", "Too Long");
        keys[hklm + "1 Empty"] = entry("", "Empty Location");
        keys[hklm + "B Multi"] = entry(apps + "/suite/multi", "Multi Suite");
        keys[hklm + "C Multi later"] = entry(apps + "/suite/multi", "Same Key Later");
        keys[hklm + "D Unnamed"] = entry(apps + "/unnamed", QString());
        keys[hklm + "E Named"] = entry(apps + "/unnamed", "Named Second");
        keys[hklm + "F Packaged"] = entry(apps + "/packaged", "Uninstall Notes");
        keys[hklm + "G Long name"] = entry(apps + "/longname", QString(260, QChar('n')));
        keys[hklm + "H Short name"] = entry(apps + "/longname", "Short Name");
        keys[hklm + "I Cased"] = entry(apps + "/Cased", "Cased App");
        // Lies one level below an uninstall entry and has the same location as "J Plain". The
        // expected "Uninstalled App" shows that nested keys do not supply names.
        keys[hklm + "J Plain\\Nested"] = entry(apps + "/uninstalled", "Nested Entry");
        keys[hklm + "J Plain"] = entry(apps + "/uninstalled", "Uninstalled App");
        // the suite's folder holds no program itself, only the folder of several
        keys[wow + "W Multi"] = entry(apps + "/suite", "Wow Multi");
        keys[hkcu + "U User"] = entry(apps + "/user", "User App");
        QFile file(m_root + "/registry.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(keys).toJson());
    }

    void saveImage(const QString &file, int width, int height, const QColor &colour)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(colour);
        QVERIFY(image.save(file, "PNG"));
    }

    void buildIcons()
    {
        QVERIFY(QDir().mkpath(m_root + "/icons1"));
        QVERIFY(QDir().mkpath(m_root + "/icons2"));
        saveImage(m_root + "/icons1/deskapp.png", 64, 64, Qt::red);
        saveImage(m_root + "/icons2/publicapp.png", 64, 32, Qt::green);
        QFile svg(m_root + "/icons2/startapp.svg");
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                  "<rect width='16' height='16' fill='#0000ff'/></svg>");
        // A file with the right name but no image data, in the folder searched first. The yellow
        // image in icons2 is expected to take its place.
        QFile broken(m_root + "/icons1/relapp.png");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not an image");
        saveImage(m_root + "/icons2/relapp.png", 32, 32, Qt::yellow);
    }

    // The fixture's settings, with the keys of the given JSON object on top (written with
    // single quotes; $R: the fixture folder).
    void writeSettings(const QString &overrides)
    {
        QJsonObject settings{
            {"desktop", m_root + "/Desktop"},
            {"publicDesktop", m_root + "/Public"},
            {"commonPrograms", m_root + "/Programs"},
            {"packages", QJsonArray{QJsonObject{{"displayName", "Everything"}, {"installedLocation", ""}},
                                    QJsonObject{{"displayName", "Packaged Notes"},
                                                {"installedLocation", m_root + "/apps/packaged"}}}},
            {"iconFolders", QJsonArray{m_root + "/icons1", m_root + "/icons2"}},
            {"windowsFolder", m_root + "/Windows"},
            {"system32", "/System32"},
            {"sysWow64", "/SysWOW64"}};
        if (!overrides.isEmpty()) {
            QString text = overrides;
            // Every single quote becomes a double quote, so an override cannot contain an
            // apostrophe in its text.
            text.replace("$R", m_root).replace('\'', '"');
            const QJsonObject extra = QJsonDocument::fromJson(text.toUtf8()).object();
            // Text that does not parse gives an empty object. Without this check a mistyped row
            // would quietly run with the default settings.
            QVERIFY2(!extra.isEmpty(), qPrintable(text));
            for (auto it = extra.begin(); it != extra.end(); ++it)
                settings[it.key()] = it.value();
        }
        // Replaced whole, so that no call reads half a file.
        QSaveFile file(m_root + "/identity.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(settings).toJson());
        // QSaveFile puts the new file in place only on commit; until then the previous settings
        // remain.
        QVERIFY(file.commit());
    }

    // Owns the fixture on disk and removes it when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_root;
};

// Creates a QCoreApplication, which applicationDirPath needs to find the probe, and requires no
// display.
QTEST_GUILESS_MAIN(TstDeviceIdentity)
#include "tst_deviceidentity.moc"
