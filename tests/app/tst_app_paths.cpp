/*
 * Runs the data-folder choice and the bundled-resource lookup against throwaway directory trees.
 * The data-folder tests lay out a tree, point XDG_DATA_HOME at it through a scoped guard and then
 * ask appSupportDirectory for its answer, so the guard has to be alive when the call is made. The
 * resource tests take a list of roots, either for the running program or for a given program path,
 * and pass it with a list of subfolders to locateBundledResource, which gives back the first match
 * or nothing.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "app/AppPaths.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

// Points the user's data folder somewhere else for one test.
class DataHome
{
public:
    // Both members are initialised before the body overwrites the variable. The flag is kept
    // beside the value because an empty byte array cannot tell a variable set to nothing from one
    // that was unset.
    explicit DataHome(const QString &folder)
        : m_previous(qgetenv("XDG_DATA_HOME"))
        , m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
    }
    // Also runs when a failed QCOMPARE returns early from a test, so the next test starts with the
    // old environment.
    ~DataHome()
    {
        if (m_hadPrevious)
            qputenv("XDG_DATA_HOME", m_previous);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    // A copy would restore the variable a second time, possibly while another guard is in force.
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
        // The two names differ only in case, so this layout relies on a case-sensitive file
        // system.
        writeTestFile(data + u"/NORVELLE/skills/古风/SKILL.md"_s, "# 古风");
        DataHome home(data);
        QCOMPARE(appSupportDirectory(), data + u"/Norvelle"_s);
        // One exact entry shows a move: a copy would leave NORVELLE in the list as well.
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
        // The two folders are not merged either.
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
    }

    void theWorkingFolderIsNeverSearched()
    {
        // A typst command or a font folder left where the program is started from
        // must not be picked up: what is found there would be run.
        QTemporaryDir temp;
        writeTestFile(temp.filePath(u"Tools/typst"_s), "#!/bin/sh\n");
        writeTestFile(temp.filePath(u"Resources/Tools/typst"_s), "#!/bin/sh\n");
        QDir().mkpath(temp.filePath(u"Fonts/NotoSerifSC"_s));
        QDir().mkpath(temp.filePath(u"Resources/Fonts/NotoSerifSC"_s));
        // The working folder belongs to the whole process. It is put back before the results are
        // checked, since a failing check returns at once and would leave later tests in a deleted
        // folder.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(temp.path()));
        const QStringList roots = resourceSearchRoots();
        const auto fonts = locateBundledResource(u"NotoSerifSC"_s, {u"Fonts"_s, u"Resources/Fonts"_s});
        QVERIFY(QDir::setCurrent(previous));
        for (const QString &root : roots)
            QVERIFY2(!QDir::cleanPath(root).startsWith(QDir::cleanPath(temp.path())), qPrintable(root));
        // A font folder found elsewhere, such as in the source resources, is fine, so an empty
        // result is not demanded.
        QVERIFY(!fonts || !fonts->startsWith(QDir::cleanPath(temp.path())));
    }

    void installedLayoutFindsShareNorvelleResources()
    {
        QTemporaryDir prefix;
        writeTestFile(prefix.filePath(u"bin/norvelle"_s), "");
        writeTestFile(prefix.filePath(u"share/norvelle/resources/Tools/markitdown-wheels/a.whl"_s), "");
        const QStringList roots = resourceSearchRootsFor(prefix.filePath(u"bin/norvelle"_s));
        const QString bin = prefix.filePath(u"bin"_s);
        // The shared folder comes before the program's own, and the last root keeps its ".."
        // unresolved. Roots are listed whether or not they exist: bin/Resources was never made
        // here.
        QCOMPARE(roots, QStringList({prefix.filePath(u"share/norvelle/resources"_s),
                                     prefix.filePath(u"share/norvelle/resources/Resources"_s), bin + u"/Resources"_s,
                                     bin + u"/../Resources"_s}));
        QCOMPARE(locateBundledResource(u"markitdown-wheels"_s, {u"Tools"_s, u"Resources/Tools"_s}, roots),
                 prefix.filePath(u"share/norvelle/resources/Tools/markitdown-wheels"_s));
        QVERIFY(!locateBundledResource(u"NotoSerifSC"_s, {u"Fonts"_s, u"Resources/Fonts"_s}, roots).has_value());
    }

    void programFolderResourcesAreFound()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath(u"app"_s);
        writeTestFile(folder + u"/norvelle"_s, "");
        writeTestFile(folder + u"/Resources/Fonts/NotoSerifSC/NotoSerifSC-Regular.otf"_s, "");
        const QStringList roots = resourceSearchRootsFor(folder + u"/norvelle"_s);
        QCOMPARE(roots.size(), 4);
        // Index 2 follows the two share roots, which are listed although this layout has no share
        // folder.
        QCOMPARE(roots.indexOf(folder + u"/Resources"_s), 2);
        QCOMPARE(locateBundledResource(u"NotoSerifSC"_s, {u"Fonts"_s, u"Resources/Fonts"_s}, roots),
                 folder + u"/Resources/Fonts/NotoSerifSC"_s);
    }

    void candidatesAreBaseMajor()
    {
        // An empty subfolder stands for the base itself and adds no second slash.
        QCOMPARE(candidateFileURLs({u"/A"_s, u"/B"_s}, {QString(), u"Tools"_s}, u"typst"_s),
                 QStringList({u"/A/typst"_s, u"/A/Tools/typst"_s, u"/B/typst"_s, u"/B/Tools/typst"_s}));
        QVERIFY(candidateFileURLs({}, {QString()}, u"typst"_s).isEmpty());
    }

    void aPlainFileOfThatNameIsPassedOver()
    {
        QTemporaryDir first, second;
        // The lookup wants a folder here: it passes this file, then two paths that do not exist,
        // and hits the fourth candidate, Resources/Fonts under the second root.
        writeTestFile(first.filePath(u"Fonts/NotoSerifSC"_s), "not a folder");
        QDir().mkpath(second.filePath(u"Resources/Fonts/NotoSerifSC"_s));
        QCOMPARE(
            locateBundledResource(u"NotoSerifSC"_s, {u"Fonts"_s, u"Resources/Fonts"_s}, {first.path(), second.path()}),
            second.filePath(u"Resources/Fonts/NotoSerifSC"_s));
        // Proves that the first root is searched at all: its Fonts entry is a folder, so it is
        // found.
        QCOMPARE(locateBundledResource(u"Fonts"_s, {QString()}, {first.path()}), first.filePath(u"Fonts"_s));
    }
};

QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_app_paths.moc"
