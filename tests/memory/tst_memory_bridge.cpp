/*
 * Checks the text block that describes the current chapter and its memory, along with the recall
 * query, card and status it is built from. Most tests fill a MemoryContextSnapshot by hand over
 * files in a temporary vault, so no document needs to be open. Stub recall services show which
 * limit each block receives, while the golden test runs the real ones. One test goes through the
 * live application and counts how often the chapter card data is rebuilt.
 */
#include <QTemporaryDir>
#include <QTest>

#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/MemoryBridge.h"
#include "support/ChapterProse.h"
#include "support/GoldenText.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// The snapshot tests pass these relative paths on explicitly, so the handoff's file name plays no
// part in finding it there.
const QString kDraft = u"01_正文卷/第3章_雨夜_正文.md"_s;
const QString kOutline = u"01_正文卷/第3章_雨夜_细纲.md"_s;
const QString kHandoff = u"01_正文卷/第3章_雨夜_交接.md"_s;

// Recall services whose blocks name the call and the limit it got.
AIContextRecallServices namingServices()
{
    // The stubs ignore the query and the project, so expected text depends only on the order of
    // the blocks and the limit each gets.
    AIContextRecallServices services;
    services.recalledMemoryPromptBlock = [](const QString &, const QString &, int limit) -> Result<QString> {
        return QString(u"R:"_s + QString::number(limit));
    };
    services.hierarchicalMemoryPromptBlock = [](const QString &, const QString &, const QList<ChapterIndexEntry> &,
                                                const NovelSettingsStore &, int limit) -> Result<QString> {
        return QString(u"H:"_s + QString::number(limit));
    };
    services.memoryGrowthAuditBlock = [](const QString &, int limit) -> Result<QString> {
        return QString(u"G:"_s + QString::number(limit));
    };
    return services;
}

CurrentChapterContext chapterThree(const VaultFixture &vault)
{
    CurrentChapterContext chapter;
    chapter.chapterNumber = 3;
    chapter.chapterTitle = u"雨夜"_s;
    chapter.chapterLabel = u"第3章《雨夜》"_s;
    chapter.documentRole = u"正文"_s;
    chapter.relativePath = kDraft;
    // The current document is the draft itself, which makes this a chapter opened at its body and
    // not at its outline or handoff.
    chapter.currentURL = vault.path(kDraft);
    chapter.draftURL = vault.path(kDraft);
    chapter.outlineURL = vault.path(kOutline);
    chapter.handoffURL = vault.path(kHandoff);
    return chapter;
}

// Body text long enough to pass for a written draft; the status rows use it wherever the draft
// itself must not decide the result.
const QString kProse = chapterProse();

// Chapter 3 with its outline, draft and a finalized handoff on disk; nothing open.
MemoryContextSnapshot chapterSnapshot(VaultFixture &vault)
{
    // The heading is skipped when the card's summary is made, so the sentence after it becomes the
    // summary that the expected queries contain.
    vault.writeText(kDraft, u"# 第3章 雨夜\n\n雨夜里，林舟推开旧城的门。\n"_s + kProse + u'\n');
    // The two lines differ in separator and the first ends in CRLF. The query still has to receive
    // 林舟 and 旧城重逢 without stray characters.
    vault.writeText(kOutline, u"POV：林舟\r\n核心事件 - 旧城重逢\n"_s);
    // The words 定稿交接 are what makes the handoff count as finalized; memoryStatus_data shows 交接草稿
    // being treated as pending.
    vault.writeText(kHandoff, u"定稿交接\n林舟留在旧城。\n"_s);
    MemoryContextSnapshot snapshot;
    snapshot.projectRoot = vault.root();
    snapshot.chapter = chapterThree(vault);
    snapshot.chapterSpec = ChapterSpec{3, u"雨夜"_s, u"林舟回到旧城"_s, QString()};
    // The time is handed in as text, so nothing in the snapshot depends on the day of the run. The
    // open file stays unset, which makes the card read the draft from disk.
    snapshot.now = u"2026-12-19 10:00"_s;
    return snapshot;
}

NovelSettingItem setting(NovelSettingKind kind, const QString &title, const QString &subtitle)
{
    NovelSettingItem item;
    item.kind = kind;
    item.title = title;
    item.subtitle = subtitle;
    return item;
}

} // namespace

// The current-chapter memory bridge: its text, queries, card and status, over
// a snapshot of the application.
Q_DECLARE_METATYPE(ChapterMemoryStatusKind)

class TestMemoryBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bridgeTextForAChapter()
    {
        VaultFixture vault;
        const MemoryContextSnapshot snapshot = chapterSnapshot(vault);
        const QString text = currentChapterMemoryBridgeText(snapshot, u"上下文包"_s, 6, namingServices());
        // The chapter title and path appear twice in the query because repeats are dropped by
        // whole term, and the first term is already a joined string. The closing 未标注 stands for an
        // outline value that the two outline lines do not give.
        const QString expected =
            u"### 当前章记忆桥\n当前章：第3章 · 雨夜 · 正文 · 01_正文卷/第3章_雨夜_正文.md\n"
            u"Memory 状态：待抽取 Memory\n状态原因：定稿交接已确认，等待抽取长期记忆。\n"
            // The chapter's recall query is the first term as a whole.
            u"召回查询：第3章 · 雨夜 第3章《雨夜》 01_正文卷/第3章_雨夜_正文.md 第3章 上下文包 第3章 雨夜 林舟回到旧城 "
            u"第3章 · 雨夜 雨夜里，林舟推开旧城的门。 01_正文卷/第3章_雨夜_正文.md 林舟 旧城重逢 未标注\n\n"
            u"R:6\n\nH:6\n\nG:6"_s +
            memoryBridgeWriteBoundary();
        QCOMPARE(text, expected);
        // The size pins the fixed wording to the byte, so an edit to that text has to change this
        // number too.
        QCOMPARE(memoryBridgeWriteBoundary().toUtf8().size(), 308);
        // The text brings its own blank line, which is why it is joined to the last block without
        // a separator.
        QVERIFY(memoryBridgeWriteBoundary().startsWith(u"\n\n写入边界："));
        QVERIFY(text.endsWith(u"并把冲突写成待审问题。"));
    }

    // The whole bridge with the real recall, hierarchy and growth audit over a
    // small book: chapter 3 with its outline, draft and finalized handoff, an
    // engram from the chapter, an older episode and the chapter's hero.
    void bridgeGolden()
    {
        VaultFixture vault;
        MemoryContextSnapshot snapshot = chapterSnapshot(vault);
        vault.writeText(
            u".norvelle/memory/engrams.yaml"_s,
            u"---\nnorvelle_kind: \"memory_engram\"\nschema_version: 1\nid: \"engram-1\"\nstatus: \"confirmed\"\n"
            u"operation: UPDATE\nmemory_key: \"character_state:林舟\"\nmemory_class: \"character_state\"\n"
            u"chapter_label: \"第3章《雨夜》\"\nsource_relative_path: \"01_正文卷/第3章_雨夜_正文.md\"\n"
            u"created_at: \"2026-12-18 21:00\"\nstatement: |\n  林舟留在旧城，左臂受伤。\n"_s);
        vault.writeText(
            u".norvelle/memory/episodes.yaml"_s,
            u"---\nnorvelle_kind: \"memory_episode\"\nid: \"episode-2\"\ntitle: \"第2章 码头\"\n"
            u"status: \"confirmed\"\ncreated_at: \"2026-12-17 20:00\"\nsummary: |\n  林舟在码头等灯灭。\n"_s);
        // The index entry, the engram above and the snapshot's chapter name the draft by the same
        // relative path.
        snapshot.chapterIndex = {ChapterIndexEntry{3, u"雨夜"_s, u"正文"_s, kDraft, u"2026-12-18 20:00"_s}};
        NovelSettingItem hero = setting(NovelSettingKind::characters, u"林舟"_s, u"主角"_s);
        hero.summary = u"回到旧城"_s;
        // This links the hero to chapter 3, the chapter the snapshot describes.
        hero.lastMentionedIn = u"第3章"_s;
        hero.aliases = {u"阿舟"_s};
        snapshot.novelSettings.items = {hero};
        // Has to follow the assignment of the settings, because the related ones are picked from
        // that list and the snapshot does not derive them by itself.
        snapshot.relatedSettings = currentChapterRelatedNovelSettings(snapshot.chapter, snapshot.novelSettings);
        QCOMPARE(snapshot.relatedSettings.size(), 1);
        // No services are passed here, so the real recall, hierarchy and audit read the files
        // written above.
        const QString text = currentChapterMemoryBridgeText(snapshot, u"上下文包"_s, 6);
        // The root is a temporary path that changes from run to run, so the golden text could not
        // match if it appeared in the output.
        QVERIFY(!text.contains(vault.root()));
        QCOMPARE_GOLDEN(text, u"memory_bridge/chapter_bridge.md"_s);
        QVERIFY(text.endsWith(memoryBridgeWriteBoundary()));
    }

    void limits_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("blocks");
        // Recall gets the limit unchanged, while the other two are kept between 3 and 6: 10
        // becomes 6, 5 stays 5, 1 becomes 3.
        QTest::newRow("10") << 10 << u"R:10\n\nH:6\n\nG:6"_s;
        QTest::newRow("5") << 5 << u"R:5\n\nH:5\n\nG:5"_s;
        QTest::newRow("1") << 1 << u"R:1\n\nH:3\n\nG:3"_s;
    }
    void limits()
    {
        QFETCH(int, limit);
        QFETCH(QString, blocks);
        VaultFixture vault;
        const QString text = currentChapterMemoryBridgeText(chapterSnapshot(vault), QString(), limit, namingServices());
        // Searching for the blocks joined to the closing text also proves that nothing comes
        // between them or after the last block.
        QVERIFY2(text.contains(u"\n\n"_s + blocks + memoryBridgeWriteBoundary()), qPrintable(text));
    }

    void memoryStatus_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("handoff"); // empty: no handoff
        QTest::addColumn<bool>("engram");
        QTest::addColumn<QString>("status");
        // The enum can be a column type because it is declared as a metatype above the class.
        QTest::addColumn<ChapterMemoryStatusKind>("kind");
        // The handoff is finalized, yet the blank draft decides: the body is judged before the
        // handoff, and the handoff before the engrams.
        QTest::newRow("no body") << u"  \n"_s << u"定稿交接"_s << false << u"未起稿"_s
                                 << ChapterMemoryStatusKind::noDraft;
        // The draft template's body is not prose yet, whatever its handoff says.
        QTest::newRow("a draft placeholder")
            << u"# 第3章《雨夜》\n\n正文从这里开始。\n"_s << u"定稿交接"_s << false << u"未起稿"_s
            << ChapterMemoryStatusKind::noDraft;
        QTest::newRow("no handoff") << kProse << QString() << false << u"缺 Memory"_s
                                    << ChapterMemoryStatusKind::missing;
        QTest::newRow("handoff not finalized")
            << kProse << u"交接草稿"_s << false << u"交接待确认"_s << ChapterMemoryStatusKind::handoffPending;
        QTest::newRow("finalized, no engram")
            << kProse << u"定稿交接"_s << false << u"待抽取 Memory"_s << ChapterMemoryStatusKind::handoffFinalized;
        // The same files as the row before; only the engram raises the status.
        QTest::newRow("engram of the chapter")
            << kProse << u"定稿交接"_s << true << u"Memory 已沉淀"_s << ChapterMemoryStatusKind::projected;
    }
    void memoryStatus()
    {
        QFETCH(QString, draft);
        QFETCH(QString, handoff);
        QFETCH(bool, engram);
        QFETCH(QString, status);
        VaultFixture vault;
        MemoryContextSnapshot snapshot = chapterSnapshot(vault);
        // Replaces the draft after the snapshot was taken. The snapshot holds paths and not
        // contents, so the new text is what gets read.
        vault.writeText(kDraft, draft);
        // A missing handoff is an empty URL; the file written by chapterSnapshot stays on disk and
        // must not be picked up.
        if (handoff.isEmpty())
            snapshot.chapter->handoffURL.clear();
        else
            vault.writeText(kHandoff, handoff);
        // The engram belongs to the chapter through its source path, which equals the draft's; it
        // names no chapter label.
        if (engram)
            vault.writeText(u".norvelle/memory/engrams.yaml"_s,
                            u"---\nid: e1\nnorvelle_kind: engram\nstatus: confirmed\nmemory_key: k\n"
                            u"source_relative_path: \"01_正文卷/第3章_雨夜_正文.md\"\nsummary: 林舟留下\n"_s);
        const std::optional<ChapterMemoryCard> card = currentChapterMemoryCard(snapshot);
        QVERIFY(card);
        const ChapterMemoryStatus resolved = currentChapterMemoryStatus(snapshot, *card);
        QCOMPARE(resolved.text, status);
        // QTEST compares with the cell of the current row directly, so the kind needs no QFETCH.
        QTEST(resolved.kind, "kind");
        QVERIFY(!resolved.detail.isEmpty());
    }

    // In the application the bridge asks the chapter cards' resolver, made
    // once for the chapter and again when a file it is made of changes.
    void statusThroughTheApplication()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        const QString draft = u"01_正文卷/第3章_雨夜_正文.md"_s;
        // Written before the draft is opened, so the handoff is already there when the chapter
        // context is made.
        vault.writeText(u"01_正文卷/第3章_雨夜_交接记录.md"_s, u"定稿交接\n林舟留在旧城。\n"_s);
        QVERIFY(vault.openDocument(draft, u"雨夜里，林舟推开旧城的门。\n"_s + kProse));
        QVERIFY(model.chapters().currentChapterContext());
        // Takes the third and fourth lines, the status and its reason, after the heading and the
        // chapter line. Each call takes a fresh snapshot of the model, and the build counter is
        // only meaningful after such a call.
        const auto status = [&model] {
            const QString text =
                currentChapterMemoryBridgeText(memoryContextSnapshot(model), QString(), 6, namingServices());
            return text.section(u'\n', 2, 3);
        };
        QCOMPARE(status(), u"Memory 状态：待抽取 Memory\n状态原因：定稿交接已确认，等待抽取长期记忆。"_s);
        // The first request may have built the data any number of times, so later checks are
        // relative to this value.
        const int builds = model.chapters().chapterCardProjectionBuilds;

        // Typing changes the open text but no file on disk, so the status must be answered from
        // the data already built.
        model.editor().editorSourceTextDidChange(u"雨夜里，林舟推开旧城的门。门外无人。\n"_s + kProse);
        QCOMPARE(status(), u"Memory 状态：待抽取 Memory\n状态原因：定稿交接已确认，等待抽取长期记忆。"_s);
        QCOMPARE(model.chapters().chapterCardProjectionBuilds, builds);

        ChapterCommitRecord commit;
        commit.id = u"CC3"_s;
        commit.chapterNumber = 3;
        commit.status = ChapterCommitStatus::applied;
        commit.targetFilePath = draft;
        // The padding checks that the delta is trimmed before it is shown as the reason.
        commit.memoryDeltas = {u"  林舟左臂受伤。 "_s};
        commit.updatedAt = u"2026-12-19 10:00"_s;
        vault.write(u".norvelle/story_runtime/chapter_commits.json"_s,
                    chapterCommitStoreBytes(ChapterCommitStore{1, {commit}}));
        // An applied commit whose memory projection is not marked done takes precedence over the
        // finalized handoff, and its delta replaces the handoff's reason.
        QCOMPARE(status(), u"Memory 状态：Memory 待确认\n状态原因：林舟左臂受伤。"_s);
        // Only the projection state changes. The status then turns to settled although no engram
        // file exists yet.
        commit.projectionStatus.memory = ChapterCommitProjectionState::done;
        vault.write(u".norvelle/story_runtime/chapter_commits.json"_s,
                    chapterCommitStoreBytes(ChapterCommitStore{1, {commit}}));
        QCOMPARE(status(), u"Memory 状态：Memory 已沉淀\n状态原因：林舟左臂受伤。"_s);
        // Two writes of the commit store, each followed by one request, cost exactly two builds.
        QCOMPARE(model.chapters().chapterCardProjectionBuilds, builds + 2);

        vault.writeText(u".norvelle/memory/engrams.yaml"_s,
                        u"---\nid: e1\nsource_relative_path: \"01_正文卷/第3章_雨夜_正文.md\"\n"_s);
        (void)status();
        // The request just above is made for its side effect: the rebuild takes place when the
        // status is asked for, so without it the new engram file would not show in the counter.
        QCOMPARE(model.chapters().chapterCardProjectionBuilds, builds + 3);
    }

    void nothingOpen()
    {
        VaultFixture vault;
        MemoryContextSnapshot snapshot;
        snapshot.projectRoot = vault.root();
        // With neither a chapter nor an open file there is no card, so callers must test the
        // optional before using it.
        QVERIFY(!currentChapterMemoryCard(snapshot));
        // The bridge still gives a full block with fallback wording, and its query falls back to
        // 第1章.
        const QString text = currentChapterMemoryBridgeText(snapshot, QString(), 6, namingServices());
        QVERIFY(text.startsWith(u"### 当前章记忆桥\n当前章：未打开章节\nMemory 状态：未绑定章节\n"
                                u"状态原因：当前没有可稳定绑定的章节文件。\n召回查询：第1章\n"_s));
    }

    // The draft open with unsaved text counts that text; a draft that is not
    // the open file is read from disk.
    void openDraftCountsTheEditorText()
    {
        VaultFixture vault;
        MemoryContextSnapshot snapshot = chapterSnapshot(vault);
        // No file is open in the snapshot yet, so this is the summary of the text on disk.
        QCOMPARE(currentChapterMemoryCard(snapshot)->summary, u"雨夜里，林舟推开旧城的门。"_s);
        // The open file has to be the chapter's draft path for the editor text to take the place
        // of the disk text.
        snapshot.openFile = vault.path(kDraft);
        snapshot.openFileTitle = u"第3章《雨夜》"_s;
        snapshot.openFileRelative = kDraft;
        snapshot.editorText = u"尚未保存的一句。\n第二句。\n"_s;
        const std::optional<ChapterMemoryCard> card = currentChapterMemoryCard(snapshot);
        QCOMPARE(card->summary, u"尚未保存的一句。"_s);
        // Punctuation counts and line breaks do not: 尚未保存的一句 is 7, 第二句 is 3, and the two full
        // stops make 12.
        QCOMPARE(card->wordCount, 12);
        // The query ends with the editor text trimmed at its end; the line break between the
        // sentences stays.
        QVERIFY(memoryRecallQuery(snapshot, QString()).endsWith(u" 尚未保存的一句。\n第二句。"_s));
    }

    void noOpenChapterButAFile()
    {
        VaultFixture vault;
        // The disk text differs from the editor text so that the summary shows which of them was
        // read.
        vault.writeText(u"笔记/灵感.md"_s, u"disk"_s);
        MemoryContextSnapshot snapshot;
        snapshot.projectRoot = vault.root();
        snapshot.openFile = vault.path(u"笔记/灵感.md"_s);
        snapshot.openFileTitle = u"灵感"_s;
        snapshot.openFileRelative = u"笔记/灵感.md"_s;
        snapshot.editorText = u"编辑器里的字"_s;
        const std::optional<ChapterMemoryCard> card = currentChapterMemoryCard(snapshot);
        QCOMPARE(card->relativePath, u"笔记/灵感.md"_s);
        QCOMPARE(card->summary, u"编辑器里的字"_s);
        // Without a chapter the line is made of the file's title and relative path, with no number
        // or role.
        QVERIFY(currentChapterMemoryBridgeText(snapshot, QString(), 6, namingServices())
                    .contains(u"\n当前章：灵感 · 笔记/灵感.md\n"_s));
    }

    // An outline or handoff path that leaves the vault reads nothing.
    void outsidePathsReadNothing()
    {
        VaultFixture vault;
        QTemporaryDir outside;
        QFile secret(outside.filePath(u"outline.md"_s));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write(u"POV：外人\n"_s.toUtf8());
        secret.close();
        MemoryContextSnapshot snapshot = chapterSnapshot(vault);
        // First case: the URL itself points outside. The outline in the vault names 林舟 and this
        // file names 外人, so 未标注 shows that neither was read.
        snapshot.chapter->outlineURL = secret.fileName();
        QCOMPARE(currentChapterMemoryCard(snapshot)->pov, u"未标注"_s);
        // Second case: the path lies in the vault but is a link leading out, so checking the
        // path's text would not be enough. The file is removed first because QFile::link does not
        // replace an existing one.
        QFile::remove(vault.path(kOutline));
        QVERIFY(QFile::link(secret.fileName(), vault.path(kOutline)));
        snapshot.chapter->outlineURL = vault.path(kOutline);
        QCOMPARE(currentChapterMemoryCard(snapshot)->pov, u"未标注"_s);
    }

    // A term from the chapter and again from a setting appears once, first.
    void queryTermsOnce()
    {
        VaultFixture vault;
        MemoryContextSnapshot snapshot = chapterSnapshot(vault);
        // The setting's subtitle 第3章 is also a term of the chapter, so only its title 林舟 is new.
        snapshot.relatedSettings = {setting(NovelSettingKind::characters, u"林舟"_s, u"第3章"_s)};
        // 第3章 stays a term of its own although longer terms before it contain it: only equal terms
        // are merged, not parts of terms.
        QCOMPARE(currentChapterRecallQuery(snapshot),
                 u"第3章 · 雨夜 第3章《雨夜》 01_正文卷/第3章_雨夜_正文.md 第3章 林舟"_s);
    }

    void relatedSettings()
    {
        VaultFixture vault;
        NovelSettingsStore settings;
        NovelSettingItem linked = setting(NovelSettingKind::foreshadows, u"旧城钟声"_s, QString());
        // The start chapter is the only thing that ties this setting to chapter 3; the other has
        // no chapter at all and must be left out.
        linked.startChapter = u"第3章"_s;
        settings.items = {setting(NovelSettingKind::characters, u"路人"_s, QString()), linked};
        // Without a chapter there is nothing to relate to, so the result is empty and not the full
        // list.
        QCOMPARE(currentChapterRelatedNovelSettings(std::nullopt, settings).size(), 0);
        const QList<NovelSettingItem> related = currentChapterRelatedNovelSettings(chapterThree(vault), settings);
        QCOMPARE(related.size(), 1);
        QCOMPARE(related.first().title, u"旧城钟声"_s);
    }

    void outlineLabelledValue_data()
    {
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QString>("value");
        QTest::newRow("POV and a full-width colon") << u"POV：林舟"_s << u"林舟"_s;
        QTest::newRow("spaced hyphen") << u"视角 - 林舟"_s << u"林舟"_s;
        // Labels are tried in the order given, and 视角 already fits the start of 视角人物, so the rest
        // of the label lands in the value. Reordering the list would change this result.
        QTest::newRow("视角 matches before 视角人物") << u"视角人物：阿灯"_s << u"人物：阿灯"_s;
        QTest::newRow("case ignored") << u"pov: 阿灯"_s << u"阿灯"_s;
        // A label with nothing after it does not end the search; the next line may still supply
        // the value.
        QTest::newRow("label without a value, next line") << u"POV：\n叙述视角：旁白"_s << u"旁白"_s;
        QTest::newRow("none") << u"核心事件：重逢"_s << u"未标注"_s;
    }
    void outlineLabelledValue()
    {
        QFETCH(QString, outline);
        QFETCH(QString, value);
        // The :: reaches the free function that this slot's name hides.
        QCOMPARE(::outlineLabelledValue(outline, {u"POV"_s, u"视角"_s, u"视角人物"_s, u"叙述视角"_s}), value);
    }

    void summaryAndSettingLines()
    {
        // Headings and code fence lines are passed over, and the first line of prose is the
        // summary.
        QCOMPARE(chapterSummaryLine(u"# 标题\n```\n第一句。"_s, u"备用"_s), u"第一句。"_s);
        // A # without a following space is still treated as a heading, which leaves no prose and
        // brings in the fallback.
        QCOMPARE(chapterSummaryLine(u"#只有标题"_s, u"备用"_s), u"备用"_s);
        // The summary is capped at 180 graphemes, so 200 characters lose the last 20.
        QCOMPARE(TextUnits::graphemeCount(chapterSummaryLine(QString(200, u'字'), QString())), 180);
        // Empty fields keep their place in the line, which is where the trailing spaces come from;
        // trimming the result would break this comparison.
        QCOMPARE(relatedSettingLine(setting(NovelSettingKind::world, u"旧城"_s, QString())),
                 u"旧城  地点/组织      "_s);
    }
};

QTEST_GUILESS_MAIN(TestMemoryBridge)
#include "tst_memory_bridge.moc"
