/*
 * Checks RegistryKey against JSON registry files that the tests write themselves. The file in use
 * is named by the VELMORIX_REGISTRY environment variable, which the whole process shares:
 * initTestCase writes the common file and sets the variable, and a test that needs other content
 * points the variable at its own file and sets it back at its end. Expected values are built as
 * raw bytes, so size and byte layout are compared along with types and status codes.
 */
#include "registry.h"
#include "unreadablefile.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// The outer names are full key paths whose root may be long (HKEY_CLASSES_ROOT) or short (HKCU),
// and the empty value name is a key's default value. The raw literal passes the doubled
// backslashes on as they stand, and JSON then reads each pair as one.
const char *kRegistryJson = R"({
  "HKEY_CLASSES_ROOT\\CLSID\\{E0E9CD2F-0D6D-4E62-968C-82B840E70A88}\\InprocServer32": {
    "": { "type": "REG_SZ", "data": "/opt/driver/libdriver.so" }
  },
  "HKCU\\Software\\KavroVelmorix2x2": {
    "KAVRO:Language": { "type": "REG_DWORD", "data": 2052 },
    "Text": { "type": "REG_SZ", "data": "1033" },
    "Folder": { "type": "REG_EXPAND_SZ", "data": "%APPDATA%\\x" }
  }
})";

// Encodes text the way queryValue is expected to return it: two bytes per UTF-16 unit, low byte
// first, then a two-byte terminator that counts towards the size. The 24 characters of
// /opt/driver/libdriver.so thus give 24 * 2 + 2 = 50 bytes.
QByteArray wide(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes.append(2, '\0');
}

QByteArray dword(quint32 value)
{
    // The length is passed because the bytes contain zeros: 2052 is 0x0804, so on a little-endian
    // machine the array holds 04 08 00 00.
    return QByteArray(reinterpret_cast<const char *>(&value), 4);
}

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_file = QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath("registry.json");
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kRegistryJson);
        qputenv("VELMORIX_REGISTRY", m_file.toLocal8Bit());
    }

    void readsValues_data()
    {
        QTest::addColumn<int>("root");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("class registration default value as a wide string")
            << int(RegistryKey::ClassesRoot) << "CLSID\\{E0E9CD2F-0D6D-4E62-968C-82B840E70A88}\\InprocServer32" << ""
            << RegistryKey::kTypeString << wide("/opt/driver/libdriver.so");
        QTest::newRow("dword as four little-endian bytes")
            << int(RegistryKey::CurrentUser) << "Software\\KavroVelmorix2x2" << "KAVRO:Language"
            << RegistryKey::kTypeDword << dword(2052);
        QTest::newRow("expandable string comes back unexpanded")
            << int(RegistryKey::CurrentUser) << "Software\\KavroVelmorix2x2" << "Folder"
            << RegistryKey::kTypeExpandString << wide("%APPDATA%\\x");
        QTest::newRow("key and value names ignore case")
            << int(RegistryKey::CurrentUser) << "software\\kavrovelmorix2x2" << "kavro:language"
            << RegistryKey::kTypeDword << dword(2052);
    }
    void readsValues()
    {
        QFETCH(int, root);
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(quint32, type);
        QFETCH(QByteArray, data);
        RegistryKey k;
        QCOMPARE(k.open(RegistryKey::Root(root), key), RegistryKey::kSuccess);
        quint32 gotType = 0;
        // The filler is not zero, so a terminator that was not written would show up in the
        // comparison. The size goes in as the capacity, 520, and comes back as the length of the
        // data.
        QByteArray buffer(520, '\x7f');
        quint32 size = quint32(buffer.size());
        QCOMPARE(k.queryValue(name, &gotType, buffer.data(), &size), RegistryKey::kSuccess);
        QCOMPARE(gotType, type);
        QCOMPARE(buffer.left(qsizetype(size)), data);
    }

    // Opens a path part by part, relative to the key before. CLSID and the class key have no entry
    // of their own in the file; they exist because a longer path runs through them.
    void opensKeysStepByStep()
    {
        RegistryKey clsid, classKey, server;
        QCOMPARE(clsid.open(RegistryKey::ClassesRoot, "CLSID"), RegistryKey::kSuccess);
        QCOMPARE(classKey.open(clsid, "{E0E9CD2F-0D6D-4E62-968C-82B840E70A88}"), RegistryKey::kSuccess);
        QCOMPARE(server.open(classKey, "InprocServer32"), RegistryKey::kSuccess);
        quint32 type = 0;
        QByteArray data;
        QVERIFY(server.value("", &type, &data));
        QCOMPARE(data, wide("/opt/driver/libdriver.so"));
        RegistryKey missing;
        QCOMPARE(missing.open(classKey, "LocalServer32"), RegistryKey::kFileNotFound);
        QVERIFY(!missing.isOpen());
        QCOMPARE(missing.open(RegistryKey::LocalMachine, "Software\\Nothing"), RegistryKey::kFileNotFound);
    }

    void listsSubkeysInSortedOrder()
    {
        // Written out of order, with a deeper key and a name that sorts between parent and child.
        const QString file = QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath("subkeys.json");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(R"({
          "HKLM\\Software\\Uninstall\\zeta": {},
          "HKLM\\Software\\Uninstall\\Beta\\Inner": {},
          "HKLM\\Software\\Uninstall\\Beta Two": {},
          "HKLM\\Software\\Uninstall\\alpha": {},
          "HKLM\\Software\\Uninstall\\Beta": {},
          "HKLM\\Software\\Other": {}
        })");
        // Closed by hand because out lives to the end of the test, and buffered text has to be in
        // the file before the key is opened.
        out.close();
        qputenv("VELMORIX_REGISTRY", file.toLocal8Bit());
        RegistryKey key;
        QCOMPARE(key.open(RegistryKey::LocalMachine, "SOFTWARE\\Uninstall"), RegistryKey::kSuccess);
        QStringList names;
        QString name;
        for (quint32 i = 0; key.enumKey(i, &name) == RegistryKey::kSuccess; ++i)
            names << name;
        // Names come back in upper case. BETA appears once although its subkey Inner has an entry
        // too, and BETA TWO must not disturb that: a space sorts before a backslash, so it falls
        // between BETA and BETA\INNER in a sorted list of paths.
        QCOMPARE(names, (QStringList{"ALPHA", "BETA", "BETA TWO", "ZETA"}));
        QCOMPARE(key.enumKey(4, &name), RegistryKey::kNoMoreItems);
        RegistryKey leaf;
        QCOMPARE(leaf.open(key, "zeta"), RegistryKey::kSuccess);
        QCOMPARE(leaf.enumKey(0, &name), RegistryKey::kNoMoreItems);
        RegistryKey closed;
        // A closed key is an error, unlike an open key without subkeys, which has simply run out
        // of items.
        QCOMPARE(closed.enumKey(0, &name), RegistryKey::kFileNotFound);
        qputenv("VELMORIX_REGISTRY", m_file.toLocal8Bit());
    }

    // A registry file that must not be read is an empty registry, at once.
    void refusedFileIsAnEmptyRegistry_data() { UnreadableFile::addRows(); }
    void refusedFileIsAnEmptyRegistry()
    {
        QFETCH(int, unreadable);
        const QString file = QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath("refused.json");
        UnreadableFile refused(unreadable, file, RegistryKey::kMaxFileBytes, kRegistryJson);
        QVERIFY(refused.ok());
        qputenv("VELMORIX_REGISTRY", file.toLocal8Bit());
        RegistryKey key;
        QCOMPARE(key.open(RegistryKey::CurrentUser, "Software\\KavroVelmorix2x2"), RegistryKey::kFileNotFound);
        qputenv("VELMORIX_REGISTRY", m_file.toLocal8Bit());
        QVERIFY(refused.intact());
    }

    void tooSmallBufferAsksForMore()
    {
        RegistryKey k;
        QCOMPARE(k.open(RegistryKey::ClassesRoot, "CLSID\\{E0E9CD2F-0D6D-4E62-968C-82B840E70A88}\\InprocServer32"),
                 RegistryKey::kSuccess);
        const quint32 needed = quint32(wide("/opt/driver/libdriver.so").size());
        QByteArray buffer(int(needed) - 2, '\x7f'); // room for everything but the terminator
        quint32 size = quint32(buffer.size());
        // With 50 bytes needed and 48 offered, the call must report 50 in size and leave the
        // buffer as it was, with no partial copy. The type pointer may be null.
        QCOMPARE(k.queryValue("", nullptr, buffer.data(), &size), RegistryKey::kMoreData);
        QCOMPARE(size, needed);
        QCOMPARE(buffer, QByteArray(int(needed) - 2, '\x7f'));
        QCOMPARE(k.queryValue("Missing", nullptr, buffer.data(), &size), RegistryKey::kFileNotFound);
    }

    void missingOrBrokenFileHasNoKeys()
    {
        // A null array stands for a file that does not exist, the other entry for one that does
        // not parse.
        for (const QByteArray &content : {QByteArray(), QByteArray("{ not json")}) {
            const QString path = QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath("broken.json");
            // Clears a file left by an earlier run, which would otherwise be read in the
            // missing-file case.
            QFile::remove(path);
            if (!content.isNull()) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(content);
            }
            qputenv("VELMORIX_REGISTRY", path.toLocal8Bit());
            RegistryKey k;
            QCOMPARE(k.open(RegistryKey::CurrentUser, "Software\\KavroVelmorix2x2"), RegistryKey::kFileNotFound);
        }
        qputenv("VELMORIX_REGISTRY", m_file.toLocal8Bit());
    }

    void defaultFileIsInTheConfigurationFolder()
    {
        // The default path applies when the variable is unset, so it has to go before the path is
        // asked for.
        qunsetenv("VELMORIX_REGISTRY");
        QVERIFY(RegistryKey::registryFilePath().endsWith("/velmorix/registry.json"));
        QVERIFY(RegistryKey::registryFilePath().startsWith(qEnvironmentVariable("HOME")));
        qputenv("VELMORIX_REGISTRY", m_file.toLocal8Bit());
    }

private:
    QString m_file;
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
