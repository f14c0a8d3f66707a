#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "settings/NovelSettingsTopic.h"
#include "settings/views/NovelSettingsPanel.h"
#include "settings/views/SettingItemEditor.h"
#include "settings/views/StructureGraphDraftsCard.h"
#include "storygraph/StorygraphTopic.h"
#include "support/ScriptedUserPrompt.h"
#include "support/StoryBibleFixture.h"

using namespace Qt::StringLiterals;

namespace {

NovelSettingItem relation(const QString &id, const QString &from, const QString &type, const QString &to)
{
    NovelSettingItem item;
    item.id = id;
    item.kind = NovelSettingKind::relationships;
    item.title = from + u'-' + to;
    item.status = u"已确认"_s;
    item.fromCharacter = from;
    item.relationType = type;
    item.toCharacter = to;
    item.privateTension = u"私下张力 "_s + id;
    item.relationHistory = u"第3章 结识"_s;
    item.sourceOfTruth = u"第1章正文"_s;
    item.updatedAt = u"2025-01-01 09:00"_s;
    return item;
}

NovelSettingItem event(const QString &id, const QString &chapter, const QString &title)
{
    NovelSettingItem item;
    item.id = id;
    item.kind = NovelSettingKind::timeline;
    item.title = title;
    item.status = u"进行中"_s;
    item.startChapter = chapter;
    item.subtitle = u"只有副标题"_s;
    item.outcome = u"结果 "_s + id;
    item.updatedAt = u"2025-01-01 09:00"_s;
    return item;
}

const QList<NovelSettingItem> kItems{
    relation(u"R1"_s, u"林舟"_s, u"师徒"_s, u"白夜"_s),
    relation(u"R2"_s, u"阿青"_s, QString(), u"林舟"_s),
    event(u"T1"_s, u"第2章"_s, u"夜袭"_s),
    event(u"T2"_s, QString(), QString()),
};

struct Harness : StoryBibleFixture {
    Harness()
        : StoryBibleFixture(kItems)
    {}
    StorygraphTopic &storygraph = vault.model().storygraph();
};

} // namespace

// The structure drafts card over a real Story Bible: what it shows, what its
// editors hand to the topic and what its buttons write back.
class TestStructureGraphDraftsCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theCardShowsAndEditsTheDrafts()
    {
        Harness h;
        StructureGraphDraftsCard card(h.vault.model());
        card.rebuildButton()->click();
        QCOMPARE(card.findChild<QLabel *>(u"structureGraphStatus"_s)->text(), u"已生成关系图与时间线草稿"_s);
        // In the Story Bible order (阿青 before 林舟, an empty title first); placeholders stand in
        // for blanks, and the timeline shows the subtitle when the summary is empty.
        QCOMPARE(card.relationshipEditor()->toPlainText(),
                 u"# 人物关系图（可编辑）\n\n每行格式：人物A -- 关系类型 --> 人物B\n\n"
                 u"阿青 -- 关系 --> 林舟\n林舟 -- 师徒 --> 白夜"_s);
        QVERIFY(card.timelineEditor()->toPlainText().endsWith(u"\n未标记章节 | 未命名事件 | 只有副标题\n第2章 | 夜袭 | 只有副标题"_s));
        // Typing goes to the topic at once; the cursor stays where the writer is.
        card.timelineEditor()->moveCursor(QTextCursor::End);
        QTest::keyClick(card.timelineEditor(), Qt::Key_Return);
        QTest::keyClicks(card.timelineEditor(), u"9 | end | ok"_s);
        QVERIFY(h.storygraph.timelineDraft().endsWith(u"\n9 | end | ok"_s));
        QCOMPARE(card.timelineEditor()->textCursor().position(), card.timelineEditor()->toPlainText().size());
        QCOMPARE(card.relationshipWriteBackButton()->toolTip(), u"写回关系图或时间线前请确认草稿；写回会重建该类别 Story Bible 条目。"_s);
    }

    // Generated and written back unchanged, each draft keeps every item as it was:
    // ids, the fields no line carries, and the blanks behind the placeholders.
    void anUnchangedWriteBackKeepsEveryItem()
    {
        Harness h;
        StructureGraphDraftsCard card(h.vault.model());
        card.rebuildButton()->click();
        card.relationshipWriteBackButton()->click();
        QCOMPARE(h.settings.novelSettings().items, kItems);
        card.timelineWriteBackButton()->click();
        QCOMPARE(h.settings.novelSettings().items, kItems);
        QCOMPARE(h.vault.prompt().asked().size(), 0);
        QCOMPARE(card.findChild<QLabel *>(u"structureGraphStatus"_s)->text(), u"已把时间线写回 Story Bible（2 条事件）"_s);
    }

    // Deleting every line asks before anything goes; cancel leaves the Story
    // Bible, its file and the edited text as they were.
    void removingEveryLineAsksFirst()
    {
        Harness h;
        StructureGraphDraftsCard card(h.vault.model());
        card.rebuildButton()->click();
        const QByteArray before = h.file();
        card.relationshipEditor()->setPlainText(u"# 人物关系图（可编辑）\n\n每行格式：人物A -- 关系类型 --> 人物B\n"_s);
        h.vault.prompt().answerAlert(u"取消"_s);
        card.relationshipWriteBackButton()->click();
        QCOMPARE(h.vault.prompt().asked().size(), 1);
        QCOMPARE(h.vault.prompt().asked().first().title, u"写回将移除 2 条关系，是否继续？"_s);
        QCOMPARE(h.settings.novelSettings().items, kItems);
        QCOMPARE(h.file(), before);
        QCOMPARE(card.relationshipEditor()->toPlainText(), u"# 人物关系图（可编辑）\n\n每行格式：人物A -- 关系类型 --> 人物B\n"_s);
    }

    // The page's editor lets go of an item the write-back removed, so its
    // edits cannot come back as a new item; the page's save stores nothing twice.
    void theEditorReloadsWhenItsItemIsRemoved()
    {
        Harness h;
        NovelSettingsPanel panel(h.vault.model());
        panel.kindButtons().at(qsizetype(NovelSettingKind::relationships))->click();
        h.settings.selectNovelSetting(h.settings.novelSettingItemsWithIDs({u"R2"_s}).first());
        NovelSettingItem draft = h.settings.novelSettingDraft();
        draft.notes = u"写回前的改动"_s;
        h.settings.novelSettingDraft = draft;
        StructureGraphDraftsCard *card = panel.structureDrafts();
        card->relationshipEditor()->setPlainText(u"林舟 -- 师徒 --> 白夜"_s);
        h.vault.prompt().answerAlert(u"移除并写回"_s);
        card->relationshipWriteBackButton()->click();
        QCOMPARE(h.settings.novelSettingDraft().id, u"R1"_s);
        QCOMPARE(h.settings.selectedNovelSettingID(), std::optional(u"R1"_s));
        panel.saveButton()->click();
        QCOMPARE(h.settings.novelSettingItemsOfKind(NovelSettingKind::relationships).size(), 1);
        QVERIFY(!h.file().contains("写回前的改动"));
    }
};

QTEST_MAIN(TestStructureGraphDraftsCard)
#include "tst_structure_graph_drafts_card.moc"
