/*
 * Checks the novel template catalogue that SkillsTopic builds from six built-in entries and from
 * JSON files under a personal folder. The tests write files into a temporary application folder,
 * start a TestApp and read back the template list, the status line, the filter result and the
 * selection. init() asks for a fresh application folder before a test function or data row runs,
 * so a test writes its own files, and does so before the load that should see them. Most
 * expectations are exact Chinese status lines, so a change of wording or of a count shows up here.
 */
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppModel.h"
#include "app/JsonStore.h"
#include "bootstrap/BootstrapRecords.h"
#include "skills/SkillsTopic.h"
#include "support/AppDataHome.h"
#include "support/GoldenText.h"
#include "support/ScriptedUserPrompt.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

// A personal template file: the first built-in with another id, name and genre.
QByteArray personalTemplate(const QString &id, const QString &name, const QString &genre,
                            const QString &availability = u"即将加入"_s)
{
    NovelTemplateManifest t = builtInNovelTemplates().first();
    t.id = id;
    t.displayName = name;
    t.genre = genre;
    QJsonObject object = json::toJsonObject(t).value();
    // The availability goes in as raw text after the typed conversion, so a row can also write a
    // value that the enum does not know.
    object.insert(u"availability"_s, availability);
    return json::format(object);
}

// Takes one key out of valid template JSON, to tell optional keys from required ones. The bytes
// must parse, because value() is taken without a check.
QByteArray withoutKey(QByteArray bytes, const QString &key)
{
    QJsonObject object = json::parse(bytes).value().toObject();
    object.remove(key);
    return json::format(object);
}

using TemplateFiles = QMap<QString, QByteArray>;

} // namespace

// The template catalogue: the built-in table, personal template files, the
// merge, the load status, the filter and the selection.
class TestNovelTemplates : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;

    // The relative path may name subfolders, as in "sub/deeper/c.json".
    QString personal(const QString &relative) const
    {
        return SkillsTopic::personalNovelTemplatesFolder() + u'/' + relative;
    }

private Q_SLOTS:
    // Qt Test calls init() before each data row as well as before each plain test, so the files of
    // one row do not count in the next.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    void builtInsMatchTheirTypedForm_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("version");
        const QStringList versions{u"1.0.0"_s, u"0.1.0"_s, u"0.1.0"_s, u"0.1.0"_s, u"1.0.0"_s, u"1.0.0"_s};
        // Rows are named 1 to 6 but carry the index 0 to 5; the versions stand in table order.
        for (int i = 0; i < 6; ++i)
            QTest::addRow("%d", i + 1) << i << versions[i];
    }
    void builtInsMatchTheirTypedForm()
    {
        QFETCH(int, index);
        QFETCH(QString, version);
        const QList<NovelTemplateManifest> table = builtInNovelTemplates();
        // QCOMPARE returns on a mismatch, so the index below stays inside the table.
        QCOMPARE(table.size(), 6);
        const NovelTemplateManifest &t = table[index];
        QCOMPARE(t.version, version);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"t.json"_s);
        // The entry goes through a real file, so the golden text, named after the template's id,
        // covers the bytes that writeJSONFile() puts on disk.
        QVERIFY(writeJSONFile(t, path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE_GOLDEN(QString::fromUtf8(file.readAll()), u"bootstrap/templates/"_s + t.id + u".json"_s);
        // A repeated id would collapse in the set and leave fewer than six.
        QSet<QString> ids;
        for (const NovelTemplateManifest &entry : table)
            ids.insert(entry.id);
        QCOMPARE(ids.size(), 6);
    }

    void catalogueJoinsPersonalFiles_data()
    {
        QTest::addColumn<TemplateFiles>("files");
        QTest::addColumn<QStringList>("expectedIDs");
        QTest::addColumn<QString>("status");
        // The built-in ids in table order. The merged list keeps this order and puts new personal
        // ids after it.
        const QStringList six{u"sci-fi-civilization-planet"_s, u"romance-emotion-planet"_s, u"wuxia-jianghu-planet"_s,
                              u"xuanhuan-cultivation-planet"_s, u"mystery-rules-planet"_s,
                              u"realistic-ensemble-planet"_s};
        using Files = TemplateFiles;
        QTest::newRow("empty folder") << Files{} << six << u"已加载 6 个小说星球模板；个人模板目录已就绪"_s;
        QTest::newRow("one new id") << Files{{u"a.json"_s, personalTemplate(u"p1"_s, u"甲"_s, u"历史"_s)}}
                                    << (six + QStringList{u"p1"_s}) << u"已加载 7 个小说星球模板；个人模板 1 个"_s;
        // The id is already fifth in the table, so the personal entry replaces it there: the total
        // stays at 6 while the personal count is 1.
        QTest::newRow("a built-in id takes its place")
            << Files{{u"m.json"_s, personalTemplate(u"mystery-rules-planet"_s, u"我的悬疑"_s, u"悬疑"_s)}} << six
            << u"已加载 6 个小说星球模板；个人模板 1 个"_s;
        // Both valid files share a genre, so the name decides, with its digits read as a number:
        // 模板2 (p3) comes before 模板10 (p2), where a plain character comparison would turn them
        // round. The total is 6 + 2 = 8, and the broken file is only counted as skipped. The
        // nested path shows that subfolders are searched.
        QTest::newRow("two valid, one broken, sorted by genre then name")
            << Files{{u"b.json"_s, personalTemplate(u"p2"_s, u"模板10"_s, u"历史"_s)},
                     {u"sub/deeper/c.json"_s, personalTemplate(u"p3"_s, u"模板2"_s, u"历史"_s)},
                     {u"broken.json"_s, "{ not json"}}
            << (six + QStringList{u"p3"_s, u"p2"_s})
            << u"已加载 8 个小说星球模板；个人 2 个，跳过 1 个无效模板文件"_s;
        // Names starting with a dot, files in dot folders and other extensions are passed over
        // silently: the broken ones among them do not add to the skipped count.
        QTest::newRow("upper-case extension, dot file and text file")
            << Files{{u"UP.JSON"_s, personalTemplate(u"p4"_s, u"大写"_s, u"历史"_s)},
                     {u".hidden.json"_s, "{ broken"},
                     {u".hiddenfolder/x.json"_s, personalTemplate(u"p5"_s, u"隐藏"_s, u"历史"_s)},
                     {u"notes.txt"_s, "{ broken"}}
            << (six + QStringList{u"p4"_s}) << u"已加载 7 个小说星球模板；个人模板 1 个"_s;
        // Both files lack one key. Without genreAliases the template still loads, giving 6 + 1 =
        // 7; without enrichmentPrompts it is skipped.
        QTest::newRow("missing optional aliases loads, missing prompts does not")
            << Files{{u"a.json"_s, withoutKey(personalTemplate(u"p6"_s, u"无别名"_s, u"历史"_s), u"genreAliases"_s)},
                     {u"b.json"_s,
                      withoutKey(personalTemplate(u"p7"_s, u"缺追问"_s, u"历史"_s), u"enrichmentPrompts"_s)}}
            << (six + QStringList{u"p6"_s}) << u"已加载 7 个小说星球模板；个人 1 个，跳过 1 个无效模板文件"_s;
        // A file fails as a whole when one value cannot be decoded, here an availability text
        // outside the enum and a number used as id.
        QTest::newRow("wrong type and unknown availability")
            << Files{{u"a.json"_s, personalTemplate(u"p8"_s, u"坏状态"_s, u"历史"_s, u"已上架"_s)},
                     {u"b.json"_s, "{\"id\": 3}"}}
            << six << u"已加载 6 个小说星球模板；个人 0 个，跳过 2 个无效模板文件"_s;
    }
    void catalogueJoinsPersonalFiles()
    {
        QFETCH(TemplateFiles, files);
        QFETCH(QStringList, expectedIDs);
        QFETCH(QString, status);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            writeTestFile(personal(it.key()), it.value());
        TestApp app;
        SkillsTopic &skills = app->skills();
        // The status before any load; the first load has to replace it.
        QCOMPARE(skills.novelTemplateStatus(), u"未加载小说模板集"_s);
        skills.loadNovelTemplates(true);
        QStringList ids;
        for (const NovelTemplateManifest &t : skills.novelTemplates()) {
            ids.append(t.id);
            // Only an untouched built-in keeps its availability.
            const bool builtInEntry = builtInNovelTemplates().contains(t);
            // The personal files say 即将加入, yet user is expected: the catalogue sets the
            // availability itself and does not keep the file's value. A personal entry under a
            // built-in id differs in its name, so contains() does not take it for the built-in.
            QCOMPARE(t.availability,
                     builtInEntry ? NovelTemplateAvailability::builtIn : NovelTemplateAvailability::user);
        }
        QCOMPARE(ids, expectedIDs);
        QCOMPARE(skills.novelTemplateStatus(), status);
        QCOMPARE(skills.selectedNovelTemplateID(), u"sci-fi-civilization-planet"_s);

        // Nothing changed: the second load writes no status line.
        skills.novelTemplateStatus = u"标记"_s;
        // The planted marker would be overwritten if this load wrote a status line.
        skills.loadNovelTemplates(true);
        QCOMPARE(skills.novelTemplateStatus(), u"标记"_s);
    }

    // Follows one catalogue over three loads: the first writes the status, the second finds
    // nothing new and leaves the marker, the third picks up the added file and grows the list from
    // 6 to 7.
    void aChangedFileIsSeenAtTheNextLoad()
    {
        TestApp app;
        SkillsTopic &skills = app->skills();
        skills.loadNovelTemplates(false);
        QCOMPARE(skills.novelTemplates().size(), 6);
        // The panel's quiet load is the first: the line no longer says nothing is loaded.
        QCOMPARE(skills.novelTemplateStatus(), u"已加载 6 个小说星球模板；个人模板目录已就绪"_s);
        skills.novelTemplateStatus = u"标记"_s;
        skills.loadNovelTemplates(false);
        QCOMPARE(skills.novelTemplateStatus(), u"标记"_s);
        writeTestFile(personal(u"new.json"_s), personalTemplate(u"p1"_s, u"甲"_s, u"历史"_s));
        skills.loadNovelTemplates(true);
        QCOMPARE(skills.novelTemplates().size(), 7);
        QCOMPARE(skills.novelTemplates().last().availability, NovelTemplateAvailability::user);
    }

    void aLargeFileIsCountedWithoutBeingRead()
    {
        // 2 MB of valid JSON would decode if it were read.
        QByteArray big = personalTemplate(u"big"_s, u"大"_s, u"历史"_s);
        // The padding goes in front of the last closing brace, so the object stays well formed and
        // size is the only reason to skip the file.
        big.insert(big.lastIndexOf('}'), ",\"pad\": \"" + QByteArray(2 * 1024 * 1024, 'x') + "\"");
        writeTestFile(personal(u"big.json"_s), big);
        TestApp app;
        app->skills().loadNovelTemplates(true);
        QCOMPARE(app->skills().novelTemplates().size(), 6);
        QCOMPARE(app->skills().novelTemplateStatus(), u"已加载 6 个小说星球模板；个人 0 个，跳过 1 个无效模板文件"_s);
    }

    // When the personal folder cannot be made, loading still yields the unchanged built-in table
    // and counts the failure as one skipped file. Opening the folder then reports an error and
    // reveals nothing.
    void anUncreatablePersonalFolderLeavesTheBuiltIns()
    {
        // A file where the application folder should be.
        QDir(m_data.path()).mkpath(u"."_s);
        writeTestFile(appSupportDirectory(), "not a folder");
        TestApp app;
        app->skills().loadNovelTemplates(true);
        QCOMPARE(app->skills().novelTemplates(), builtInNovelTemplates());
        QCOMPARE(app->skills().novelTemplateStatus(), u"已加载 6 个小说星球模板；个人 0 个，跳过 1 个无效模板文件"_s);
        app->skills().openPersonalNovelTemplatesFolder();
        // Only the fixed start of the message is compared; the reason after it is left open.
        QVERIFY(app->skills().novelTemplateStatus().startsWith(u"打开个人模板目录失败："_s));
        QVERIFY(app.prompt().revealed().isEmpty());
        // m_data lives as long as the test object, so the blocking file is taken away before the
        // next init() uses the same directory.
        QFile::remove(appSupportDirectory());
    }

    // Opening must leave a real folder behind, although the test itself never creates one, and
    // must pass exactly that path to the prompt.
    void openingTheFolderRevealsIt()
    {
        TestApp app;
        app->skills().openPersonalNovelTemplatesFolder();
        QCOMPARE(app->skills().novelTemplateStatus(), u"已打开个人模板目录"_s);
        QCOMPARE(app.prompt().revealed(), QStringList{SkillsTopic::personalNovelTemplatesFolder()});
        QVERIFY(QFileInfo(SkillsTopic::personalNovelTemplatesFolder()).isDir());
    }

    void filterSearchesTheElevenParts_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("names");
        const QStringList all{u"科幻文明星球"_s, u"言情关系星球"_s, u"武侠江湖星球"_s,
                              u"玄幻修行星球"_s, u"悬疑规则星球"_s, u"现实群像星球"_s};
        // A filter of blanks and line ends counts as no filter and shows the whole table.
        QTest::newRow("blank") << u"  \n"_s << all;
        QTest::newRow("trimmed genre") << u" 武侠 \n"_s << QStringList{u"武侠江湖星球"_s};
        QTest::newRow("alias") << u"克苏鲁"_s << QStringList{u"悬疑规则星球"_s};
        QTest::newRow("upper-case latin") << u"HE/BE"_s << QStringList{u"言情关系星球"_s};
        // This row and the four after it use text from parts outside the search, so they expect an
        // empty list.
        QTest::newRow("publisher only") << u"norvelle"_s << QStringList{};
        QTest::newRow("included asset only") << u"章节三件套模板"_s << QStringList{};
        QTest::newRow("recommended only") << u"担心 AI 破坏悬疑公平性"_s << QStringList{};
        QTest::newRow("activation hint only") << u"禁止提前揭示的真相"_s << QStringList{};
        QTest::newRow("enrichment prompt only") << u"先追问武学代价"_s << QStringList{};
        // The end of the summary and the start of the positioning text.
        QTest::newRow("across two fields") << u"真相回收的模板。 适合从"_s << QStringList{u"悬疑规则星球"_s};
    }
    // The searched parts act as one text joined by blanks, which is why a filter may run from the
    // end of one into the start of the next. No load is requested here: the built-ins can be
    // filtered before the first one.
    void filterSearchesTheElevenParts()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, names);
        TestApp app;
        SkillsTopic &skills = app->skills();
        skills.novelTemplateFilterText = filter;
        QStringList shown;
        for (const NovelTemplateManifest &t : skills.filteredNovelTemplates())
            shown.append(t.displayName);
        QCOMPARE(shown, names);
    }

    void theFilterFollowsACatalogueChange()
    {
        TestApp app;
        SkillsTopic &skills = app->skills();
        skills.novelTemplateFilterText = u"历史"_s;
        // Asking once before the load matters: a result kept from this call must not be returned
        // after the catalogue has changed.
        QVERIFY(skills.filteredNovelTemplates().isEmpty());
        writeTestFile(personal(u"a.json"_s), personalTemplate(u"p1"_s, u"甲"_s, u"历史"_s));
        skills.loadNovelTemplates(false);
        QCOMPARE(skills.filteredNovelTemplates().size(), 1);
    }

    // Selecting an unknown id stores it as given, while selectedNovelTemplate() and the status
    // line fall back to the first template. The next load then replaces the stored id with that of
    // the first template.
    void anUnknownSelectionFallsBackToTheFirst()
    {
        TestApp app;
        SkillsTopic &skills = app->skills();
        skills.selectNovelTemplate(u"wuxia-jianghu-planet"_s);
        QCOMPARE(skills.novelTemplateStatus(), u"武侠江湖星球：内置可用"_s);
        skills.selectNovelTemplate(u"nope"_s);
        QCOMPARE(skills.selectedNovelTemplateID(), u"nope"_s);
        QCOMPARE(skills.selectedNovelTemplate()->id, u"sci-fi-civilization-planet"_s);
        QCOMPARE(skills.novelTemplateStatus(), u"科幻文明星球：内置可用"_s);
        skills.loadNovelTemplates(false);
        QCOMPARE(skills.selectedNovelTemplateID(), u"sci-fi-civilization-planet"_s);
    }
};

// This main creates a QCoreApplication without a GUI, so the tests cannot use windows. The moc
// include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestNovelTemplates)
#include "tst_novel_templates.moc"
