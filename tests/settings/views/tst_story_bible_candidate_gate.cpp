/*
 * Tests the gate where extracted candidates wait for the writer before they enter the Story Bible.
 * Staging a list in the settings topic makes the gate appear with cards, a name preview and
 * counts; confirming merges the list into the store, and discarding drops it. After either one the
 * gate hides again.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "settings/NovelSettingsTopic.h"
#include "settings/views/NovelSettingsPanel.h"
#include "settings/views/StoryBibleCandidateGate.h"
#include "support/StoryBibleFixture.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

namespace {

const QString kStore = StoryBibleFixture::storePath;

// The default source is what makes a candidate count as confirmable; passing an empty one marks it
// as lacking a source. The title doubles as the id, so a blank title needs a substitute.
NovelSettingItem candidate(const QString &title, const QString &source = u"第1章正文"_s,
                           const QString &notes = QString())
{
    NovelSettingItem entry;
    entry.id = title.isEmpty() ? u"EMPTY"_s : title;
    entry.kind = NovelSettingKind::characters;
    entry.title = title;
    entry.status = u"待确认"_s;
    entry.sourceOfTruth = source;
    entry.notes = notes;
    entry.updatedAt = u"2025-01-01 09:00"_s;
    return entry;
}

// Numbered from 1, to match the names in the expected previews.
QList<NovelSettingItem> candidates(int n)
{
    QList<NovelSettingItem> list;
    for (int i = 1; i <= n; ++i)
        list.append(candidate(u"人物"_s + QString::number(i)));
    return list;
}

// Seeds no items of its own, which is why the tests expect an empty Story Bible before confirming.
// The kind is set along with the list because titles and summaries are worded after it.
struct Harness : StoryBibleFixture {
    void stage(const QList<NovelSettingItem> &items)
    {
        settings.pendingNovelSettingExtractions = items;
        settings.pendingNovelSettingExtractionKind = NovelSettingKind::characters;
    }
};

QString labelText(const QWidget &root, const QString &name)
{
    // The gate is not shown in these tests, so isVisible would be false throughout; isVisibleTo
    // asks whether the label would appear if the gate did. A hidden or absent label gives an empty
    // text.
    const auto *label = root.findChild<QLabel *>(name);
    return label && label->isVisibleTo(&root) ? label->text() : QString();
}

QStringList cardTexts(const StoryBibleCandidateGate &gate, const QString &name)
{
    QStringList texts;
    for (const SurfaceFrame *card : gate.candidateCards())
        texts.append(card->findChild<QLabel *>(name)->text());
    return texts;
}

} // namespace

// The candidate gate of the Story Bible page.
class TestStoryBibleCandidateGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cardsAndTheRemainder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("cards");
        QTest::addColumn<QString>("more");
        QTest::addColumn<QString>("preview");
        QTest::newRow("one") << 1 << 1 << QString() << u"人物候选：人物1"_s;
        QTest::newRow("four") << 4 << 4 << QString() << u"人物候选：人物1、人物2、人物3、人物4"_s;
        // Cards stop at four and the name preview at five. Five candidates leave one without a
        // card but name all five; six leave two and end the preview with 等 6 条.
        QTest::newRow("five") << 5 << 4 << u"还有 1 条候选，确认前请按来源逐条复核。"_s
                              << u"人物候选：人物1、人物2、人物3、人物4、人物5"_s;
        QTest::newRow("six") << 6 << 4 << u"还有 2 条候选，确认前请按来源逐条复核。"_s
                             << u"人物候选：人物1、人物2、人物3、人物4、人物5 等 6 条"_s;
    }
    void cardsAndTheRemainder()
    {
        QFETCH(int, count);
        QFETCH(int, cards);
        QFETCH(QString, more);
        QFETCH(QString, preview);
        Harness h;
        StoryBibleCandidateGate gate(h.vault.model());
        // With nothing staged the gate keeps itself hidden.
        QVERIFY(gate.isHidden());
        h.stage(candidates(count));
        QVERIFY(!gate.isHidden());
        QCOMPARE(gate.candidateCards().size(), cards);
        QCOMPARE(labelText(gate, u"candidateMore"_s), more);
        QCOMPARE(labelText(gate, u"candidatePreview"_s), preview);
        // The generated candidates all have a source and no notes, so the whole count falls under
        // 可确认 and the other counts stay 0.
        QCOMPARE(labelText(gate, u"storyBible.candidateGateSummary"_s),
                 u"Story Bible 门禁：可确认 "_s + QString::number(count) + u" · 资料证据 0 · 来源待补 0 · 冲突 0；确认前不写 canon。"_s);
    }

    void badgesAndDefaultTitles()
    {
        Harness h;
        StoryBibleCandidateGate gate(h.vault.model());
        // One candidate for each badge. 甲 has both a blank source and a conflict in its notes,
        // which shows that the conflict takes precedence over the missing source.
        h.stage({candidate(u"甲"_s, QString(), u"与第3章 CONFLICT"_s), candidate(u"乙"_s, QString()),
                 candidate(u"丙"_s, u"网页资料"_s), candidate(QString())});
        QCOMPARE(cardTexts(gate, u"candidateBadge"_s),
                 (QStringList{u"冲突待审"_s, u"来源待补"_s, u"资料证据"_s, u"可确认"_s}));
        // The last candidate has no title, so its card falls back to the default name for the
        // kind.
        QCOMPARE(cardTexts(gate, u"candidateTitle"_s).last(), u"新人物"_s);
        QCOMPARE(cardTexts(gate, u"candidateTrustLine"_s).at(1), u"候选：待确认 · 来源待补 · 风险待审 · 确认前不是 canon"_s);
        // A blank source shows no source label.
        QVERIFY(!gate.candidateCards().at(1)->findChild<QWidget *>(u"candidateSource"_s));
        QVERIFY(gate.candidateCards().at(2)->findChild<QWidget *>(u"candidateSource"_s));
    }

    void confirmMergesEveryCandidate()
    {
        Harness h;
        NovelSettingsPanel panel(h.vault.model());
        // Taken from the panel instead of built alone, so the test can also see the item rows
        // follow the merge.
        StoryBibleCandidateGate *gate = panel.candidateGate();
        // Six is more than the four cards shown, so finding 人物6 in the store proves that
        // candidates without a card are merged too.
        h.stage(candidates(6));
        gate->confirmButton()->click();
        QCOMPARE(h.settings.novelSettings().items.size(), 6);
        QVERIFY(h.vault.read(kStore).contains("人物6"));
        QVERIFY(gate->isHidden());
        QCOMPARE(panel.itemRows().size(), 6);
        QVERIFY(h.settings.novelSettingsStatus().startsWith(u"已确认合并 6 条人物到 Story Bible"_s));
    }

    void discardLeavesTheStoryBible()
    {
        Harness h;
        StoryBibleCandidateGate gate(h.vault.model());
        h.stage(candidates(2));
        gate.discardButton()->click();
        QVERIFY(gate.isHidden());
        // The topic had no items before, so an empty list means neither candidate slipped in.
        QVERIFY(h.settings.novelSettings().items.isEmpty());
        QCOMPARE(h.settings.novelSettingsStatus(), u"已丢弃 2 条设定候选，Story Bible 未改动"_s);
    }
};

QTEST_MAIN(TestStoryBibleCandidateGate)
#include "tst_story_bible_candidate_gate.moc"
