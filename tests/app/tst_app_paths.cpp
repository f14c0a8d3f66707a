#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppPaths.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

// Points the user's data folder somewhere else for one test.
class DataHome
{
public:
    explicit DataHome(const QString &folder)
        : m_previous(qgetenv("XDG_DATA_HOME"))
        , m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
    }
    ~DataHome()
    {
        if (m_hadPrevious)
            qputenv("XDG_DATA_HOME", m_previous);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    DataHome(const DataHome &) = delete;
    DataHome &operator=(const DataHome &) = delete;

private:
    QByteArray m_previous;
    bool m_hadPrevious;
};

} // namespace

class TestAppPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newFolderIsNamedButNotCreated()
    {
        QTemporaryDir temp;
        const QString data = temp.filePath(u"data"_s);
        DataHome home(data);
        QCOMPARE(appSupportDirectory(), data + u"/Norvelle"_s);
        QVERIFY(!QFileInfo::exists(data));
    }

    void legacyFolderIsMovedToTheNewName()
    {
        QTemporaryDir temp;
        const QString data = temp.filePath(u"data"_s);
        writeTestFile(data + u"/NORVELLE/skills/古风/SKILL.md"_s, "# 古风");
        DataHome home(data);
        QCOMPARE(appSupportDirectory(), data + u"/Norvelle"_s);
        QCOMPARE(QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({u"Norvelle"_s}));
        QVERIFY(QFileInfo::exists(data + u"/Norvelle/skills/古风/SKILL.md"_s));
    }

    void existingNewFolderWinsAndLegacyIsLeftAlone()
    {
        QTemporaryDir temp;
        const QString data = temp.filePath(u"data"_s);
        writeTestFile(data + u"/NORVELLE/old.json"_s, "{}");
        writeTestFile(data + u"/Norvelle/new.json"_s, "{}");
        DataHome home(data);
        QCOMPARE(appSupportDirectory(), data + u"/Norvelle"_s);
        QVERIFY(QFileInfo::exists(data + u"/NORVELLE/old.json"_s));
        QVERIFY(!QFileInfo::exists(data + u"/Norvelle/old.json"_s));
    }

    void failedMoveKeepsUsingTheLegacyFolder()
    {
        QTemporaryDir temp;
        const QString data = temp.filePath(u"data"_s);
        writeTestFile(data + u"/NORVELLE/latest.json"_s, "{}");
        // A dangling link holds the new name: nothing "exists" there, yet the move cannot land.
        QVERIFY(QFile::link(temp.filePath(u"gone"_s), data + u"/Norvelle"_s));
        DataHome home(data);
        QCOMPARE(appSupportDirectory(), data + u"/NORVELLE"_s);
        QVERIFY(QFileInfo::exists(data + u"/NORVELLE/latest.json"_s));
    }

    void fromTheBuildTreeTheSourceResourcesComeFirst()
    {
        const QStringList roots = resourceSearchRoots();
        QVERIFY(roots.size() >= 4);
        QCOMPARE(roots[0], QDir::cleanPath(QStringLiteral(NORVELLE_SOURCE_DIR) + u"/resources"_s));
        QCOMPARE(roots[1], roots[0] + u"/Resources"_s);
        QVERIFY(roots.contains(QDir::currentPath()));
    }

    void installedLayoutFindsShareNorvelleResources()
    {
        QTemporaryDir prefix;
        writeTestFile(prefix.filePath(u"bin/norvelle"_s), "");
        writeTestFile(prefix.filePath(u"share/norvelle/resources/Tools/markitdown-wheels/a.whl"_s), "");
        const QString cwd = prefix.filePath(u"elsewhere"_s);
        const QStringList roots = resourceSearchRootsFor(prefix.filePath(u"bin/norvelle"_s), cwd);
        const QString bin = prefix.filePath(u"bin"_s);
        QCOMPARE(roots, QStringList({prefix.filePath(u"share/norvelle/resources"_s),
                                     prefix.filePath(u"share/norvelle/resources/Resources"_s), cwd + u"/Resources"_s,
                                     cwd, bin + u"/Resources"_s, bin + u"/../Resources"_s}));
        QCOMPARE(locateBundledResource(u"markitdown-wheels"_s, {u"Tools"_s, u"Resources/Tools"_s}, roots),
                 prefix.filePath(u"share/norvelle/resources/Tools/markitdown-wheels"_s));
        QVERIFY(!locateBundledResource(u"NotoSerifSC"_s, {u"Fonts"_s, u"Resources/Fonts"_s}, roots).has_value());
    }

    void workingFolderResourcesAreFoundAndRepeatsSearchedOnce()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath(u"app"_s);
        writeTestFile(folder + u"/norvelle"_s, "");
        writeTestFile(folder + u"/Resources/Fonts/NotoSerifSC/NotoSerifSC-Regular.otf"_s, "");
        // Started from its own folder: the working folder's "Resources" and the
        // program folder's "Resources" are one root, kept at its first place.
        const QStringList roots = resourceSearchRootsFor(folder + u"/norvelle"_s, folder);
        QCOMPARE(roots.count(folder + u"/Resources"_s), 1);
        QCOMPARE(roots.indexOf(folder + u"/Resources"_s), 2);
        QCOMPARE(roots.size(), 5);
        QCOMPARE(locateBundledResource(u"NotoSerifSC"_s, {u"Fonts"_s, u"Resources/Fonts"_s}, roots),
                 folder + u"/Resources/Fonts/NotoSerifSC"_s);
    }

    void aPlainFileOfThatNameIsPassedOver()
    {
        QTemporaryDir first, second;
        writeTestFile(first.filePath(u"Fonts/NotoSerifSC"_s), "not a folder");
        QDir().mkpath(second.filePath(u"Resources/Fonts/NotoSerifSC"_s));
        QCOMPARE(
            locateBundledResource(u"NotoSerifSC"_s, {u"Fonts"_s, u"Resources/Fonts"_s}, {first.path(), second.path()}),
            second.filePath(u"Resources/Fonts/NotoSerifSC"_s));
        QCOMPARE(locateBundledResource(u"Fonts"_s, {QString()}, {first.path()}), first.filePath(u"Fonts"_s));
    }
};

QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_app_paths.moc"
