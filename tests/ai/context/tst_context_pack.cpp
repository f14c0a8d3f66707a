/*
 * Checks how the chat's context pack is put together from a vault, and how automatic context is
 * recalled, filtered and turned into clue lines. The first group settles which planning files
 * enter a pack: the main outline, paths quoted by the rule pack and fixed names, less the files
 * that declare another outline or link out of the vault. The second group compares whole packs
 * with golden text and measures where excerpts are cut. The last group swaps the search functions
 * for recording fakes, so limits, order and fusion can be asserted with known hits. Vault files
 * and model state have to be in place before the chat topic is asked.
 */
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/context/AIAutoContext.h"
#include "ai/context/ContextPack.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillsTopic.h"
#include "support/GoldenText.h"
#include "support/InOrderFusion.h"
#include "support/VaultFixture.h"
#include "vault/HardCanon.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

using Hits = QList<ProjectContextSearchResult>;

// Replaces the whole skill list with this one profile. Nothing is written at the profile's path:
// the tests depend on the body held in the model.
void setRulePack(VaultFixture &vault, const QString &title, const QString &body)
{
    SkillProfile pack;
    pack.id = pack.url = vault.path(u"skills/rules/SKILL.md"_s);
    pack.name = pack.displayTitle = title;
    pack.body = body;
    vault.model().skills().skills = QList<SkillProfile>{pack};
}

// Turns the pack's file URLs into vault-relative paths, so that expected lists don't depend on
// where the fixture put its vault. Order is kept, because several tests compare it.
QStringList coreFiles(VaultFixture &vault)
{
    QStringList relative;
    for (const QString &url : vault.model().chat().contextPackCoreFileURLs())
        relative.append(vault.vault().vaultRelativePath(url));
    return relative;
}

QString lines(int count, const QString &text)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(text);
    return list.join(u'\n');
}

// The source ID also serves as id and as the end of the title, so a hit can be traced through
// fusion into its clue line: "setting/0" gets the title "标题setting/0". Every hit has the same
// route, which is why the status line can count all of them under one route.
ProjectContextSearchResult hit(ProjectContextSearchSource source, const QString &sourceID, double score = 0.5)
{
    ProjectContextSearchResult result;
    result.id = sourceID;
    result.source = source;
    result.sourceID = sourceID;
    result.title = u"标题"_s + sourceID;
    result.subtitle = u"副标题"_s;
    // This text says of itself that it stays out of the clues; the collector test checks that an
    // item's snippet comes back empty.
    result.snippet = u"不进入线索的片段"_s;
    result.score = score;
    result.matchReason = u"命中林岚"_s;
    result.matchedTerms = {u"林岚"_s};
    result.retrievalRoute = AIContextRetrievalRoute::projectMemory;
    return result;
}

// IDs are the prefix plus an index from 0, and scores fall by 0.01 from 0.9, so the hits of one
// source are already sorted best first and have distinct IDs.
Hits hitsOf(ProjectContextSearchSource source, const QString &prefix, int count)
{
    Hits hits;
    for (int i = 0; i < count; ++i)
        hits.append(hit(source, prefix + QString::number(i), 0.9 - 0.01 * i));
    return hits;
}

// Sources that answer every search with `count` hits of its kind and record the limits asked.
struct RecordingSources {
    // Limits in the order of the calls, whichever source was asked. An empty list proves that no
    // source was called at all.
    QList<int> asked;
    // Stays at -1 until fusion is called, a value no real limit would have.
    int fusedLimit = -1;
    // The hits as handed to fusion, before any cut, so a test can fuse them again and compare.
    Hits fusedInput;

    // The installed functions capture this object's address, so it has to stay alive and in place
    // for as long as the chat may still search. Each fake records the limit but doesn't obey it:
    // it returns `count` hits even when asked for fewer, which leaves the cutting to the code
    // under test.
    void install(ChatTopic &chat, int count)
    {
        ContextPack::Sources &sources = chat.contextPackSources();
        sources.recall.searchProjectContext = [this, count](const QString &, const QString &,
                                                            const QList<ResearchItem> &, const NovelSettingsStore &,
                                                            int limit, bool, bool, bool) -> Result<Hits> {
            asked.append(limit);
            return hitsOf(ProjectContextSearchSource::storyBible, u"setting/"_s, count);
        };
        sources.recall.recallProjectMemory = [this, count](const QString &, const QString &,
                                                           int limit) -> Result<Hits> {
            asked.append(limit);
            return hitsOf(ProjectContextSearchSource::memory, u"memory/"_s, count);
        };
        sources.recall.selectHierarchicalMemory = [this, count](const QString &, const QString &,
                                                                const QList<ChapterIndexEntry> &,
                                                                const NovelSettingsStore &, int limit) -> Result<Hits> {
            asked.append(limit);
            return hitsOf(ProjectContextSearchSource::hierarchicalMemory, u"hierarchy/"_s, count);
        };
        // Builds one fake for each of the three storygraph searches. They share a source kind and
        // differ only in the ID prefix, which is what the hard canon filter looks at. The prefix
        // is captured by value because the inner function outlives this call.
        auto storygraph = [this, count](const QString &prefix) {
            return [this, count, prefix](const QString &, int limit) {
                asked.append(limit);
                return hitsOf(ProjectContextSearchSource::storygraph, prefix, count);
            };
        };
        sources.searchChapterCardContext = storygraph(u"chapter-card/01_正文卷/第"_s);
        sources.searchChapterCollectionContext = storygraph(u"chapter-collection/"_s);
        sources.searchStorygraphContext = storygraph(u"node/"_s);
        // Fuses in a fixed order instead of ranking by meaning, so the expected items can be
        // worked out in the test.
        sources.recall.fuseContextSearchResults = [this](const Hits &hits, const Hits &semantic, const QString &,
                                                         int limit) {
            fusedLimit = limit;
            fusedInput = hits;
            return fuseHitsInOrder(hits, semantic, limit);
        };
    }
};

// A small book: main outline, planning files, a rule pack and an open chapter.
void writeBook(VaultFixture &vault)
{
    // The outline itself names an older source. Planning files derived from either one count as
    // current, so this line widens what the other files may declare.
    vault.writeMainOutline(u"00_大纲与设定/主纲.md"_s, u"# 主纲\n来源主纲要：`旧稿/总纲.md`\n雨城的故事，三卷。\n"_s);
    vault.writeText(u"00_大纲与设定/人物小传.md"_s, u"来源主纲要：主纲.md\n林岚：钟楼守夜人。\n"_s);
    vault.writeText(u"00_大纲与设定/世界与制度总表.md"_s, u"雨城禁夜，钟声为令。\n"_s);
    // Declares an outline that is neither the main outline nor its source, so by the stale rule
    // this file has no place in the golden packs.
    vault.writeText(u"00_大纲与设定/交接记录.md"_s, u"来源主纲要：`另一本书/纲要.md`\n旧书的交接。\n"_s);
    vault.writeText(u"AI_指令集/AI约束清单.md"_s, u"- 不写设定论文。\n"_s);
    vault.writeText(u"书稿写作纲要.md"_s, u"写作纲要：慢热。\n"_s);
    // QVERIFY returns from the function it stands in, so this helper has to return void.
    QVERIFY(vault.openDocument(u"01_正文卷/第2章_雨夜.md"_s, u"# 第2章 雨夜\n\n雨落在钟楼上。\n"_s));
}

// Both quoted paths are files that writeBook creates, so each reference leads to a file that
// exists.
const QString kRulePackBody = u"# 雨城规则\n\n先读 `00_大纲与设定/人物小传.md`，再读 `AI_指令集/AI约束清单.md`。\n"_s;

} // namespace

// Qt Test runs each private slot as a test, and a slot named with _data first fills the rows for
// the slot of the same name. The class has no fields: a test that needs a vault builds its own, so
// tests don't depend on each other's order.
class TestContextPack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ------------------------------------------------------------ core files

    void coreFilesComeOnceInTheirOrder()
    {
        VaultFixture vault;
        vault.writeMainOutline(u"设定集/总纲.md"_s, u"# 总纲"_s);
        for (const QString &path :
             {u"AI_指令集/AI约束清单.md"_s, u"00_大纲与设定/人物小传.md"_s, u"00_大纲与设定/世界与制度总表.md"_s,
              u"书稿写作纲要.md"_s, u"书稿_ai约束清单.md"_s})
            vault.writeText(path, u"内容"_s);
        // The pack names the outline second and ends with a file that was never written. This
        // separates the two lists below: one reports what the text says, the other what a pack can
        // load.
        setRulePack(vault, u"雨城规则"_s,
                    u"先读 `AI_指令集/AI约束清单.md`，再读 `设定集/总纲.md`、`00_大纲与设定/人物小传.md` 和 "
                    "`00_大纲与设定/缺失.md`。"_s);
        // References are returned in reading order, and the missing file is still among them,
        // since existence isn't checked at this stage.
        QCOMPARE(vault.model().chat().bookRulePackReferencedPaths(),
                 (QStringList{u"AI_指令集/AI约束清单.md"_s, u"设定集/总纲.md"_s, u"00_大纲与设定/人物小传.md"_s,
                              u"00_大纲与设定/缺失.md"_s}));
        // The outline moves to the front although the rule pack quotes it second, the missing file
        // drops out, and files that are both quoted and fixed appear once.
        QCOMPARE(coreFiles(vault),
                 (QStringList{u"设定集/总纲.md"_s, u"AI_指令集/AI约束清单.md"_s, u"00_大纲与设定/人物小传.md"_s,
                              u"00_大纲与设定/世界与制度总表.md"_s, u"书稿写作纲要.md"_s, u"书稿_ai约束清单.md"_s}));
        // Without a rule pack there is no body to search, so the list of references becomes empty
        // rather than keeping the earlier one.
        vault.model().skills().skills = QList<SkillProfile>{};
        QCOMPARE(vault.model().chat().bookRulePackReferencedPaths(), QStringList{});
    }

    void referencePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("taken");
        QTest::newRow("outline folder") << u"00_大纲与设定/设定.md"_s << true;
        QTest::newRow("instruction folder") << u"AI_指令集/清单.md"_s << true;
        // Accepted for its file name alone, since this folder isn't one of the two accepted ones.
        QTest::newRow("chapter blueprint anywhere") << u"规划/第3章章节执行蓝图.md"_s << true;
        // Accepted only because the test makes this exact path the vault's main outline; the row
        // "other folder" shows that a plain note elsewhere is refused.
        QTest::newRow("main outline outside the folder") << u"设定集/总纲.md"_s << true;
        QTest::newRow("other folder") << u"笔记/设定.md"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("absolute") << u"/00_大纲与设定/设定.md"_s << false;
        // Starts with an accepted folder but climbs out of it, so a check of the prefix alone
        // would let it through.
        QTest::newRow("parent escape") << u"00_大纲与设定/../../设定.md"_s << false;
        QTest::newRow("wildcard") << u"00_大纲与设定/*.md"_s << false;
        // The folder is right, but XX stands where a chapter number belongs, so the name is a
        // pattern and not a file.
        QTest::newRow("placeholder") << u"AI_指令集/第XX章章节执行蓝图.md"_s << false;
    }

    void referencePaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, taken);
        VaultFixture vault;
        // Only the path is set and no file is written, so the answer has to come from the text of
        // the path.
        vault.vault().mainOutlineRelativePath = u"设定集/总纲.md"_s;
        QCOMPARE(vault.model().chat().isContextPackReferencePath(path), taken);
    }

    void referencedNames_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("in order") << u"`AI_指令集/e.md`，`00_大纲与设定/a.md`"_s
                                  << QStringList{u"AI_指令集/e.md"_s, u"00_大纲与设定/a.md"_s};
        // The second name has a leading space inside the backticks. Trimming has to happen before
        // duplicates are compared, or the same file would be listed twice.
        QTest::newRow("trimmed, once") << u"`00_大纲与设定/a.md` 与 ` 00_大纲与设定/a.md`"_s
                                       << QStringList{u"00_大纲与设定/a.md"_s};
        QTest::newRow("without backticks") << u"读 00_大纲与设定/c.md 即可"_s << QStringList{};
        QTest::newRow("not markdown") << u"`00_大纲与设定/b.txt`"_s << QStringList{};
        // The match on the extension is case-sensitive, so .MD is not taken as Markdown here.
        QTest::newRow("extension case") << u"`00_大纲与设定/d.MD`"_s << QStringList{};
        // Names found between backticks still go through the path rules, so a placeholder and an
        // absolute path both vanish from the result.
        QTest::newRow("refused name") << u"`AI_指令集/第XX章章节执行蓝图.md` `/AI_指令集/f.md`"_s << QStringList{};
    }

    void referencedNames()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, paths);
        QCOMPARE(ContextPack::referencedPaths(body, QString()), paths);
    }

    void declarations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("declared"); // null: none
        QTest::newRow("between backticks")
            << u"# 人物\n来源主纲要：`00_大纲与设定/主纲.md`（第二版）\n"_s << u"00_大纲与设定/主纲.md"_s;
        QTest::newRow("after the marker") << u"来源主纲要：  主纲.md \t"_s << u"主纲.md"_s;
        // The name is taken after the last marker on the line; starting from the first would give
        // "旧 来源主纲要：新纲.md".
        QTest::newRow("last marker") << u"来源主纲要：旧 来源主纲要：新纲.md"_s << u"新纲.md"_s;
        QTest::newRow("line 40") << lines(39, u"正文"_s) + u"\n来源主纲要：主纲.md"_s << u"主纲.md"_s;
        QTest::newRow("line 41 ignored") << lines(40, u"正文"_s) + u"\n来源主纲要：主纲.md"_s << QString();
        // Lone carriage returns count as line breaks. If they didn't, the whole text would be a
        // single line.
        QTest::newRow("CR line breaks") << lines(39, u"正文"_s).replace(u'\n', u'\r') + u"\r来源主纲要：主纲.md"_s
                                        << u"主纲.md"_s;
        // The first line with a marker ends the search even when no name follows it, so the valid
        // declaration on the second line is not used.
        QTest::newRow("first line decides") << u"来源主纲要：\n来源主纲要：主纲.md"_s << QString();
        QTest::newRow("none") << u"普通文件"_s << QString();
    }

    void declarations()
    {
        QFETCH(QString, text);
        QFETCH(QString, declared);
        const std::optional<QString> found = declaredSourceOutline(text);
        // A null expectation means no declaration at all, which is why the rows use QString() and
        // not an empty literal: isNull() tells the two apart.
        QCOMPARE(found.has_value(), !declared.isNull());
        if (found)
            QCOMPARE(*found, declared);
    }

    void staleOutlineDerivatives_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("kept");
        QTest::newRow("outline path") << u"来源主纲要：`00_大纲与设定/主纲.md`"_s << true;
        QTest::newRow("outline file name") << u"来源主纲要：主纲.md"_s << true;
        // Allowed because the main outline in this test declares this same path as its own source.
        // A planning file made from that older text still belongs to the book.
        QTest::newRow("outline's own source") << u"来源主纲要：`旧稿/总纲.md`"_s << true;
        QTest::newRow("its file name") << u"来源主纲要：总纲.md"_s << true;
        QTest::newRow("another outline") << u"# 表\n来源主纲要：`别的纲要.md`"_s << false;
        QTest::newRow("no declaration") << u"世界设定"_s << true;
        // Names another outline but past the 40 searched lines, so it counts as undeclared and the
        // file is kept.
        QTest::newRow("declared on line 41") << lines(40, u"设定"_s) + u"\n来源主纲要：别的纲要.md"_s << true;
        // A null text tells the test to write bytes that don't decode. With no readable
        // declaration the file is not called stale.
        QTest::newRow("not UTF-8") << QString() << true;
    }

    void staleOutlineDerivatives()
    {
        QFETCH(QString, text);
        QFETCH(bool, kept);
        VaultFixture vault;
        vault.writeMainOutline(u"00_大纲与设定/主纲.md"_s, u"# 主纲\n来源主纲要：`旧稿/总纲.md`\n"_s);
        const QString planning = u"00_大纲与设定/世界与制度总表.md"_s;
        if (text.isNull())
            vault.write(planning, QByteArray("\xff\xfe\x00"));
        else
            vault.writeText(planning, text);
        // The two answers have to agree: a file is called stale exactly when it is absent from the
        // core files.
        QCOMPARE(vault.model().chat().isStaleOutlineDerivedFile(vault.path(planning)), !kept);
        QCOMPARE(coreFiles(vault).contains(planning), kept);
    }

    // With no main outline there is nothing a declaration could match, so any named source makes a
    // file stale, while a file without a declaration stays.
    void withoutMainOutlineEveryDeclaringFileIsSkipped()
    {
        VaultFixture vault;
        vault.writeText(u"00_大纲与设定/世界与制度总表.md"_s, u"来源主纲要：主纲.md\n"_s);
        vault.writeText(u"00_大纲与设定/人物系统总表.md"_s, u"人物表\n"_s);
        QVERIFY(vault.vault().mainOutlineURL().isEmpty());
        QCOMPARE(coreFiles(vault), QStringList{u"00_大纲与设定/人物系统总表.md"_s});
    }

    void linksOutOfTheVaultAreLeftOut()
    {
        VaultFixture vault;
        QTemporaryDir outside;
        writeTestFile(outside.filePath(u"secret.md"_s), "外面的机密");
        writeTestFile(outside.filePath(u"指令/AI约束清单.md"_s), "外面的清单");
        vault.makeFolder(u"00_大纲与设定"_s);
        vault.writeText(u"笔记/人物.md"_s, u"库内的人物"_s);
        // Three kinds of link: a file that points outside, a folder that points outside, so that a
        // fixed path beneath it leaves the vault, and a file whose target is inside. Only the last
        // may be used, so the check has to follow links in parent folders too.
        QVERIFY(QFile::link(outside.filePath(u"secret.md"_s), vault.path(u"00_大纲与设定/设定.md"_s)));
        QVERIFY(QFile::link(outside.filePath(u"指令"_s), vault.path(u"AI_指令集"_s)));
        QVERIFY(QFile::link(vault.path(u"笔记/人物.md"_s), vault.path(u"00_大纲与设定/人物小传.md"_s)));
        // Quoting the outside link in the rule pack must not bring it back: references obey the
        // same boundary as the fixed names.
        setRulePack(vault, u"规则"_s, u"`00_大纲与设定/设定.md` `00_大纲与设定/人物小传.md`"_s);

        QCOMPARE(coreFiles(vault), QStringList{u"00_大纲与设定/人物小传.md"_s});
        const QString pack = vault.model().chat().contextPackPrompt();
        // The heading shows the path of the link, not of its target in the notes folder.
        QVERIFY(pack.contains(u"### 00_大纲与设定/人物小传.md\n库内的人物"_s));
        QVERIFY(!pack.contains(u"外面的"_s));
    }

    // A pack opens each planning file once and reads only its head: a large
    // outline that is not UTF-8 far past its head still gives its excerpt,
    // and a declaration near the top of a large file is still found.
    void eachFileIsReadOnceAndOnlyItsHead()
    {
        VaultFixture vault;
        // 400,000 characters of three bytes each make about 1.2 MB, and the invalid byte comes at
        // the very end. Decoding the whole file would fail, so an excerpt can only come from the
        // head.
        const QByteArray tail = QString(400'000, u'雨').toUtf8() + "\xff";
        vault.vault().mainOutlineRelativePath = u"00_大纲与设定/主纲.md"_s;
        vault.write(u"00_大纲与设定/主纲.md"_s, QByteArray("# 主纲\n来源主纲要：`旧稿/总纲.md`\n") + tail);
        vault.write(u"00_大纲与设定/世界与制度总表.md"_s, QByteArray("# 表\n来源主纲要：别的纲要.md\n") + tail);
        vault.write(u"00_大纲与设定/人物系统总表.md"_s, QByteArray("来源主纲要：总纲.md\n人物\n") + tail);
        // These two files are also reached by other routes, as main outline and as fixed name, so
        // a second open for the reference would show in the counts.
        setRulePack(vault, u"规则"_s, u"`00_大纲与设定/主纲.md` `00_大纲与设定/人物系统总表.md`"_s);

        // The watch starts after the files are written, so the fixture's own opens aren't counted.
        // Non-blocking mode matters for the loop below: once the queue is empty, read returns -1
        // and the loop ends instead of waiting.
        const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watcher >= 0);
        QVERIFY(::inotify_add_watch(watcher, QFile::encodeName(vault.path(u"00_大纲与设定"_s)).constData(),
                                    IN_OPEN) >= 0);
        const QString pack = vault.model().chat().contextPackPrompt();
        QHash<QString, int> opened;
        // The buffer is read through inotify_event pointers, so it needs that type's alignment.
        alignas(inotify_event) char buffer[16 * 1024];
        for (ssize_t length; (length = ::read(watcher, buffer, sizeof buffer)) > 0;) {
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                // Events with no name concern the watched folder itself, such as a listing, and
                // are no opens of a planning file.
                if (event->len > 0)
                    ++opened[QString::fromUtf8(event->name)];
                // Events vary in size: the fixed header is followed by `len` bytes of padded name,
                // so the step has to include both.
                offset += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        ::close(watcher);

        // Exactly 1 also proves the file was read, since value() gives 0 for a name that was never
        // opened. The stale file counts as well: it has to be opened once to find its declaration.
        QCOMPARE(opened.value(u"主纲.md"_s), 1);
        QCOMPARE(opened.value(u"世界与制度总表.md"_s), 1);
        QCOMPARE(opened.value(u"人物系统总表.md"_s), 1);
        // This comes after the counting because it selects the files again and may open them.
        QCOMPARE(coreFiles(vault), (QStringList{u"00_大纲与设定/主纲.md"_s, u"00_大纲与设定/人物系统总表.md"_s}));
        QVERIFY(pack.contains(u"### 00_大纲与设定/主纲.md\n# 主纲\n来源主纲要：`旧稿/总纲.md`\n雨雨"_s));
        QVERIFY(pack.contains(u"\n\n### 00_大纲与设定/人物系统总表.md\n来源主纲要：总纲.md\n人物\n雨雨"_s));
    }

    void missingPlanningGivesAnEmptySection_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::newRow("full") << false;
        QTest::newRow("compact") << true;
    }

    void missingPlanningGivesAnEmptySection()
    {
        QFETCH(bool, compact);
        VaultFixture vault;
        const ChatTopic &chat = vault.model().chat();
        const QString pack = compact ? chat.compactContextPackPrompt() : chat.contextPackPrompt();
        const QString heading = compact ? u"### 核心项目文件摘录（精简）"_s : u"### 核心项目文件摘录"_s;
        // The section keeps its heading with an empty body: one break ends the heading, the next
        // two separate the following section. The breaks also tell the headings apart, as the full
        // one is the beginning of the compact one.
        QVERIFY2(pack.contains(heading + u"\n\n\n### 已召回本书记忆\n"_s), qPrintable(pack));
        QVERIFY(pack.startsWith(u"使用当前本书规则包：未选择。\n\n项目路径："_s + vault.root() +
                                u"\n当前文件：未打开文件\n当前章：未打开章节\n当前章类型：未打开章节\n\n"_s));
    }

    // A file that can't be decoded keeps its heading with nothing beneath, so the reader still
    // sees that it exists. In the other file the byte order mark is dropped and doesn't reach the
    // prompt.
    void excerptsOfUnreadableFilesAreEmpty()
    {
        VaultFixture vault;
        vault.write(u"00_大纲与设定/世界与制度总表.md"_s, QByteArray("\xff\xfe\xfd 不是 UTF-8"));
        vault.writeText(u"00_大纲与设定/人物系统总表.md"_s, u"\uFEFF人物表"_s);
        const QStringList urls = vault.model().chat().contextPackCoreFileURLs();
        QCOMPARE(
            vault.model().chat().contextPackFileExcerpts(urls, 2600),
            (QStringList{u"### 00_大纲与设定/世界与制度总表.md\n"_s, u"### 00_大纲与设定/人物系统总表.md\n人物表"_s}));
    }

    // ------------------------------------------------------------ the packs

    void goldenPacks_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("rulePack");
        QTest::addColumn<QString>("golden");
        QTest::newRow("full with rule pack") << false << true << u"context_pack/full_rule_pack.txt"_s;
        QTest::newRow("full without rule pack") << false << false << u"context_pack/full.txt"_s;
        QTest::newRow("compact with rule pack") << true << true << u"context_pack/compact_rule_pack.txt"_s;
        QTest::newRow("compact without rule pack") << true << false << u"context_pack/compact.txt"_s;
    }

    // The pack around the rule layers (another part's text, checked to be
    // there once with the pack's limits) and the vault path.
    void goldenPacks()
    {
        QFETCH(bool, compact);
        QFETCH(bool, rulePack);
        QFETCH(QString, golden);
        VaultFixture vault;
        writeBook(vault);
        if (rulePack)
            setRulePack(vault, u"雨城规则"_s, kRulePackBody);
        const ChatTopic &chat = vault.model().chat();
        QString pack = compact ? chat.compactContextPackPrompt() : chat.contextPackPrompt();
        // The block is built with the same limits the pack uses, 2200 and 900 for compact, 6000
        // and 3000 for full. Other limits here could give a different text and the count would be
        // 0.
        const QString layers = compact ? vault.model().skills().ruleLayersPromptBlock(2200, 900, true)
                                       : vault.model().skills().ruleLayersPromptBlock(6000, 3000, true);
        QCOMPARE(pack.count(layers), 1);
        // The layers are replaced before the vault root. The other way round, any vault path
        // inside them would already be changed and the block would no longer match.
        pack.replace(layers, u"<规则层>"_s);
        pack.replace(vault.root(), u"<vault>"_s);
        QCOMPARE_GOLDEN(pack, golden);
    }

    void compactPackTakesSixCoreFiles()
    {
        VaultFixture vault;
        vault.writeMainOutline(u"00_大纲与设定/主纲.md"_s, u"主纲"_s);
        const QStringList fixed = ContextPack::fixedCoreFilePaths(u"书稿"_s);
        for (const QString &path : fixed)
            vault.writeText(path, u"内容"_s);
        // The outline plus nine fixed files. The outline takes the first place, so a compact pack
        // of six has room for the fixed entries 0 to 4; entry 5 is the first left out, while the
        // full pack still reaches entry 8.
        QCOMPARE(coreFiles(vault).size(), 10);
        const QString compact = vault.model().chat().compactContextPackPrompt();
        QVERIFY(compact.contains(u"### "_s + fixed.at(4) + u'\n'));
        QVERIFY(!compact.contains(u"### "_s + fixed.at(5) + u'\n'));
        QVERIFY(vault.model().chat().contextPackPrompt().contains(u"### "_s + fixed.at(8) + u'\n'));
    }

    void currentFileIsCutByCharacters_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("character");
        QTest::newRow("full") << false << 6000 << u"字"_s;
        QTest::newRow("compact") << true << 2600 << u"字"_s;
        // One letter with two combining marks is a single character but three UTF-16 units, so
        // 6000 characters take about 18,000 units. A cut by units would stop at a third of that.
        QTest::newRow("three units a character") << false << 6000 << u"e\u0301\u0302"_s;
    }

    // An emoji with a skin-tone modifier is one character and is never split.
    void currentFileIsCutByCharacters()
    {
        QFETCH(bool, compact);
        QFETCH(int, limit);
        QFETCH(QString, character);
        VaultFixture vault;
        // The limit - 1 plain characters and the emoji fill the limit exactly. The emoji is two
        // code points, so a cut by code points would keep only its first half.
        const QString kept = character.repeated(limit - 1) + u"👍🏽"_s;
        QVERIFY(vault.openDocument(u"笔记/长文.md"_s, kept + u"👍🏽"_s + character.repeated(3 * limit)));
        const ChatTopic &chat = vault.model().chat();
        const QString pack = compact ? chat.compactContextPackPrompt() : chat.contextPackPrompt();
        QVERIFY(pack.contains(u"\n当前文件：笔记/长文.md\n"_s));
        const QString heading = compact ? u"### 当前文件摘录（精简）\n"_s : u"### 当前文件摘录\n"_s;
        // The next heading has to follow the kept text directly, so one character too many or too
        // few fails. The text goes on far beyond the limit, which makes sure a cut takes place.
        QVERIFY(pack.contains(heading + kept + u"\n\n任务：\n"_s));
    }

    void unreadableChapterUsesTheSelectedFile_data()
    {
        QTest::addColumn<QByteArray>("chapterBytes"); // null: no file
        QTest::newRow("missing") << QByteArray();
        // The byte c3 opens a two-byte sequence, but 28 can't continue it, so decoding fails.
        QTest::newRow("not UTF-8") << QByteArray("\xc3\x28\xa0\xa1");
    }

    void unreadableChapterUsesTheSelectedFile()
    {
        QFETCH(QByteArray, chapterBytes);
        VaultFixture vault;
        const QString chapter = u"01_正文卷/第3章_旧.md"_s;
        if (!chapterBytes.isNull())
            vault.write(chapter, chapterBytes);
        QVERIFY(vault.openDocument(u"笔记/当前.md"_s, u"选中文件的字"_s));
        // The context is set by hand after the document is opened, so that the two disagree: the
        // context points to chapter 3 while a note is open.
        CurrentChapterContext context;
        context.chapterNumber = 3;
        context.chapterTitle = u"旧"_s;
        context.documentRole = u"正文"_s;
        context.relativePath = chapter;
        context.currentURL = vault.path(chapter);
        vault.chapters().currentChapterContext = context;
        const QString pack = vault.model().chat().contextPackPrompt();
        // The header lines still describe the chapter from the context; only the excerpt falls
        // back to the text of the open file.
        QVERIFY(pack.contains(u"\n当前文件：01_正文卷/第3章_旧.md\n当前章：第3章 · 旧\n当前章类型：正文\n"_s));
        QVERIFY(pack.contains(u"### 当前文件摘录\n选中文件的字\n\n任务："_s));
    }

    // ------------------------------------------------------------ automatic context

    void collectorAsksEachSourceForItsLimit()
    {
        VaultFixture vault;
        RecordingSources recording;
        recording.install(vault.model().chat(), 2);
        const AIAutoContextResult result =
            vault.model().chat().collectAutoContext(u"林岚"_s, AIChatScope::currentChapter, 3);
        // Asked for 3 items, the collector gives each of the six sources its own limit, and the
        // list also fixes the order of the calls.
        QCOMPARE(recording.asked, (QList<int>{12, 8, 8, 8, 6, 8}));
        // Fusion is asked for twice the wanted number, 2 × 3 = 6, which leaves spare hits for a
        // later filter. The input is 6 sources × 2 hits = 12.
        QCOMPARE(recording.fusedLimit, 6);
        QCOMPARE(recording.fusedInput.size(), 12);
        QCOMPARE(recording.fusedInput.first().sourceID, u"setting/0"_s);
        QCOMPARE(recording.fusedInput.last().sourceID, u"node/1"_s);

        QCOMPARE(result.items.size(), 3);
        // Fusing the recorded input again gives the expected order; the items have to be its first
        // three.
        const Hits fused = fuseHitsInOrder(recording.fusedInput, {}, 6);
        int characters = 0;
        for (int i = 0; i < 3; ++i) {
            const AIAutoContextItem &item = result.items.at(i);
            QCOMPARE(item.sourceID, fused.at(i).sourceID);
            QCOMPARE(item.source, fused.at(i).source);
            QCOMPARE(item.title, fused.at(i).title);
            QCOMPARE(item.matchedTerms, fused.at(i).matchedTerms);
            QCOMPARE(item.retrievalRoute, fused.at(i).retrievalRoute);
            QVERIFY(item.snippet.isEmpty());
            // Each item gets an ID of its own, 36 characters long, and doesn't reuse the hit's,
            // which is only 9 long for "setting/0".
            QCOMPARE(item.id.size(), 36);
            // The estimate adds up title, subtitle and match reason. For "setting/0" that is 11 +
            // 3 + 4 = 18.
            characters += int(item.title.size() + item.subtitle.size() + item.matchReason.size());
        }
        QVERIFY(result.items.at(0).id != result.items.at(1).id);
        QCOMPARE(result.estimatedCharacters, characters);
        QVERIFY(result.boundaryLine.startsWith(u"自动上下文边界：生成模型和本地上下文索引分离；"_s));
        // The note on the whitelist belongs to hard canon mode only, and this vault doesn't use
        // it.
        QVERIFY(!result.boundaryLine.contains(u"硬 canon"_s));
    }

    void recallQueryTerms()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第2章_雨夜.md"_s, u"  雨落在钟楼上。 \n"_s));
        vault.editor().liveEditorText = u"  雨落在钟楼上。 \n"_s;
        NovelSettingItem setting;
        setting.title = u"林岚"_s;
        setting.summary = u"正文"_s; // a term already there is kept once
        vault.model().chat().contextPackSources().currentChapterRelatedNovelSettings = [setting] {
            return QList<NovelSettingItem>{setting};
        };
        const ChatTopic &chat = vault.model().chat();
        const QString chapterTerms = u"第2章 · 雨夜 第2章《雨夜》 正文 01_正文卷/第2章_雨夜.md"_s;
        // The question is trimmed and comes first, then the chapter terms, then the related
        // settings. The summary "正文" adds nothing, because the chapter's role has already supplied
        // that term.
        QCOMPARE(chat.autoContextRecallQuery(u" 钟声 "_s, AIChatScope::projectSettings),
                 u"钟声 "_s + chapterTerms + u" 林岚"_s);
        // Only this scope adds the editor's text, trimmed, between the chapter path and the
        // settings.
        const QString editorQuery = chat.autoContextRecallQuery(u"钟声"_s, AIChatScope::currentEditor);
        QVERIFY2(editorQuery.contains(u"01_正文卷/第2章_雨夜.md 雨落在钟楼上。 林岚"_s), qPrintable(editorQuery));
    }

    void hardCanonFilter_data()
    {
        QTest::addColumn<ProjectContextSearchSource>("source");
        QTest::addColumn<QString>("sourceID");
        QTest::addColumn<bool>("kept");
        using S = ProjectContextSearchSource;
        QTest::newRow("rule file") << S::file << u"AI_指令集/约束.md"_s << true;
        QTest::newRow("listed file") << S::file << u"设定/硬设定.md"_s << true;
        // Kept although it isn't on the list passed to the filter, unlike "listed file" above it.
        QTest::newRow("style file") << S::file << u"00_大纲与设定/用户写作风格.md"_s << true;
        QTest::newRow("old chapter") << S::file << u"01_正文卷/第1章.md"_s << false;
        // The path after the chapter-card/ prefix is checked like a file's own path, so the card
        // of a listed file passes and the card of a plain chapter doesn't.
        QTest::newRow("card of a listed file") << S::storygraph << u"chapter-card/设定/硬设定.md"_s << true;
        QTest::newRow("card of a chapter") << S::storygraph << u"chapter-card/01_正文卷/第1章.md"_s << false;
        QTest::newRow("collection") << S::storygraph << u"chapter-collection/smart_queue"_s << true;
        QTest::newRow("graph node") << S::storygraph << u"node/林岚"_s << false;
        // The same path passes as a file two kinds above but not here: the kind of source is
        // judged as well as the path. The research row shows this for the instruction folder.
        QTest::newRow("setting") << S::storyBible << u"设定/硬设定.md"_s << false;
        QTest::newRow("research") << S::research << u"AI_指令集/约束.md"_s << false;
        QTest::newRow("memory") << S::memory << u"memory/1"_s << false;
        QTest::newRow("hierarchical memory") << S::hierarchicalMemory << u"hierarchy/1"_s << false;
    }

    void hardCanonFilter()
    {
        QFETCH(ProjectContextSearchSource, source);
        QFETCH(QString, sourceID);
        QFETCH(bool, kept);
        // The first hit is one the filter keeps, so a result is never empty and first() can be
        // called in all rows. It also shows that rejecting a neighbour leaves it untouched.
        const Hits hits{hit(ProjectContextSearchSource::file, u"skills/a.md"_s), hit(source, sourceID)};
        const Hits filtered = filterHardCanonContextHits(hits, {u"设定/硬设定.md"_s});
        QCOMPARE(filtered.size(), kept ? 2 : 1);
        QCOMPARE(filtered.first().sourceID, u"skills/a.md"_s);
    }

    void hardCanonModeKeepsOnlyWhitelistedHits()
    {
        VaultFixture vault;
        // This is a local copy, so a change reaches the vault only when the whole value is
        // assigned back, here and again further down.
        NORVELLEProjectMetadata metadata = vault.vault().projectMetadata();
        metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
        metadata.hardCanonRelativePaths = QStringList{u"01_正文卷/第1章.md"_s};
        vault.vault().projectMetadata = metadata;
        RecordingSources recording;
        recording.install(vault.model().chat(), 3);
        const AIAutoContextResult result =
            vault.model().chat().collectAutoContext(u"林岚"_s, AIChatScope::projectSettings, 3);
        // Of the fused six (the best of each source) only the collection survives.
        QCOMPARE(result.items.size(), 1);
        // The card's ID ends in "第0" and so doesn't match the listed chapter; settings, both
        // memories and the graph node are refused by kind. The result may hold fewer items than
        // asked for, since filtering isn't made up with other hits.
        QCOMPARE(result.items.first().sourceID, u"chapter-collection/0"_s);
        QVERIFY(result.boundaryLine.contains(u"当前项目启用硬 canon 白名单"_s));
        QVERIFY(result.boundaryLine.contains(u" 真源 1 个。 "_s));

        metadata.hardCanonRelativePaths = QStringList{};
        vault.vault().projectMetadata = metadata;
        // With an empty whitelist the mode is still set but filters nothing, so all three items
        // return. Filtering against an empty list would have left only the collection.
        QCOMPARE(vault.model().chat().collectAutoContext(u"林岚"_s, AIChatScope::projectSettings, 3).items.size(), 3);
    }

    void recallOffScopesPublishNothingRecalled_data()
    {
        QTest::addColumn<AIChatScope>("scope");
        QTest::addColumn<QString>("question");
        QTest::newRow("none") << AIChatScope::none << u"林岚"_s;
        QTest::newRow("selection") << AIChatScope::currentSelection << u"林岚"_s;
        QTest::newRow("selected items") << AIChatScope::selectedItems << u"林岚"_s;
        // This scope does recall when it has terms. With a blank question and no open document the
        // query is empty, and the answer is the same as for the scopes that never search.
        QTest::newRow("editor without any term") << AIChatScope::currentEditor << u"  "_s;
    }

    void recallOffScopesPublishNothingRecalled()
    {
        QFETCH(AIChatScope, scope);
        QFETCH(QString, question);
        VaultFixture vault;
        ChatTopic &chat = vault.model().chat();
        RecordingSources recording;
        recording.install(chat, 3);
        // Old values are planted first, so the checks below prove that the status and the count
        // are reset, not just left at their defaults.
        chat.aiAutoContextStatus = u"旧状态"_s;
        chat.aiAutoContextEstimatedCharacters = 99;
        QCOMPARE(chat.autoContextClueBlock(question, scope, 5),
                 u"自动上下文未启用："_s + rawValue(scope) + u" 只使用显式授权内容。\n自动上下文：未召回。"_s);
        QCOMPARE(chat.aiAutoContextStatus(), u"自动上下文：未召回"_s);
        QCOMPARE(chat.aiAutoContextEstimatedCharacters(), 0);
        // The sources would have returned three hits each, so the empty result comes from not
        // asking them.
        QVERIFY(recording.asked.isEmpty());
    }

    void routerGetsAtMostThreeClueLines()
    {
        VaultFixture vault;
        ChatTopic &chat = vault.model().chat();
        RecordingSources recording;
        recording.install(chat, 4);
        // Five clues are asked for but the number is capped at three. The block is then five
        // lines: boundary, status and three clues. The fusion limit shows that the cap comes
        // first, as 2 × 3 gives 6 where 2 × 5 would give 10.
        const QString block = chat.autoContextClueBlock(u"林岚"_s, AIChatScope::currentChapter, 5);
        const QStringList blockLines = block.split(u'\n');
        QCOMPARE(blockLines.size(), 5);
        QVERIFY(blockLines.at(0).startsWith(u"自动上下文边界："_s));
        // The status line in the block and the published status have to be the same text, so the
        // user sees what the router was told.
        QCOMPARE(blockLines.at(1), chat.aiAutoContextStatus());
        QVERIFY(blockLines.at(1).startsWith(
            u"自动上下文：3 条 · 层级记忆 1 / 记忆 1 / 设定 1 · System-1 本书记忆 3 · 约 "_s));
        QCOMPARE(blockLines.at(2), u"- 设定：标题setting/0（副标题）· System-1 本书记忆 · 命中林岚"_s);
        QCOMPARE(blockLines.at(3), u"- 记忆：标题memory/0（副标题）· System-1 本书记忆 · 命中林岚"_s);
        QCOMPARE(recording.fusedLimit, 6);
        QVERIFY(chat.aiAutoContextEstimatedCharacters() > 0);

        // The built-in stores find nothing yet, and that is published too.
        chat.contextPackSources() = ContextPack::Sources{};
        // The boundary line stays even when nothing is found, and the status line replaces the
        // earlier count, so figures from the previous question don't linger.
        QCOMPARE(chat.autoContextClueBlock(u"林岚"_s, AIChatScope::currentChapter, 5),
                 blockLines.at(0) + u"\n自动上下文：未召回。"_s);
        QCOMPARE(chat.aiAutoContextStatus(), u"自动上下文：未召回"_s);
        QCOMPARE(chat.aiAutoContextEstimatedCharacters(), 0);
    }
};

// Runs the tests with a core application only, so no display is needed. The moc file has to be
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestContextPack)
#include "tst_context_pack.moc"
