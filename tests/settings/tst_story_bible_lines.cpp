/*
 * Checks what is derived from Story Bible items: hook stages, health signals, trust badges,
 * candidate tests, the topic's status lines and the summary text for prompts. Most slots build
 * bare items with the helper below, change a few fields and compare the Chinese labels that come
 * out. The later slots work on a topic inside a vault fixture, where confirmed items, related
 * items and staged candidates all feed the same lines. The summaries are compared with golden
 * files, with items, sorted items and health signals prepared from one list.
 */
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/context/ContextPack.h"
#include "app/Clock.h"
#include "bootstrap/BootstrapRecords.h"
#include "bootstrap/VaultFromTemplate.h"
#include "chapters/ChaptersTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleHealth.h"
#include "settings/StoryBibleOrder.h"
#include "settings/StoryBibleSummary.h"
#include "settings/StoryBibleTrust.h"
#include "support/GoldenText.h"
#include "support/VaultFixture.h"
#include "vault/PreferencesTopic.h"

using namespace Qt::StringLiterals;

// Lets an item be the cell of a test table, which stores and fetches its values by metatype.
Q_DECLARE_METATYPE(NovelSettingItem)

namespace {

// The id is derived from the title, so two items of one title share an id. No source, summary or
// notes are set: such an item counts as confirmed by its status, yet its source is missing.
NovelSettingItem item(NovelSettingKind kind, const QString &title, const QString &status = u"已确认"_s)
{
    NovelSettingItem entry;
    entry.id = title + u"-id"_s;
    entry.kind = kind;
    entry.title = title;
    entry.status = status;
    return entry;
}

// Flattens a signal to one line, such as “事件依赖 停电 缺少后续约束：…”, so that a list comparison covers
// kind, title, detail and order at once. Level and sourceID are left out and need their own
// checks.
QStringList signalTitles(const QList<NORVELLEProjectHealthSignal> &list)
{
    QStringList titles;
    for (const NORVELLEProjectHealthSignal &s : list)
        titles.append(healthSignalKindLabel(s.kind) + u' ' + s.title + u'：' + s.detail);
    return titles;
}

// The full Story Bible of the golden summary.
QList<NovelSettingItem> fullStoryBible()
{
    QList<NovelSettingItem> items;
    // Six characters against the four per section of the golden row, so this kind holds more items
    // than its section may take.
    for (const QString &name : {u"林照"_s, u"沈湖"_s, u"周岚"_s, u"吴桐"_s, u"郑野"_s, u"陈默"_s})
        items.append(item(NovelSettingKind::characters, name));
    items[0].identity = u"值班记录员"_s;
    items[0].desire = u"查清异常记录"_s;
    items[0].fear = u"  "_s; // blanks are not empty here
    items[0].weakness = u"多疑"_s;
    items[0].currentState = u"隐瞒发现"_s;
    NovelSettingItem pair = item(NovelSettingKind::relationships, u"照湖"_s);
    pair.fromCharacter = u"林照"_s;
    pair.relationType = u"同事"_s;
    pair.privateTension = u"互相提防"_s;
    items.append(pair);
    // A relationship with nothing but a title, beside the pair above that has a character, a type
    // and a tension.
    items.append(item(NovelSettingKind::relationships, u"无名关系"_s));
    // Chapter 10 is stored before chapter 2, and the two numbers sort differently as text and as
    // numbers. This event has a startChapter; the next one names its chapter in the title alone.
    NovelSettingItem event = item(NovelSettingKind::timeline, u"第10章停电"_s);
    event.startChapter = u"第10章"_s;
    event.outcome = u"档案丢失"_s;
    items.append(event);
    NovelSettingItem early = item(NovelSettingKind::timeline, u"第2章报警"_s);
    early.downstreamConstraint = u"警方介入"_s;
    items.append(early);
    // The empty status replaces the helper's default of 已确认, so the hook's stage cannot come from
    // a status.
    items.append(item(NovelSettingKind::foreshadows, u"旧钥匙"_s, QString()));
    NovelSettingItem tower = item(NovelSettingKind::world, u"钟楼"_s);
    tower.entityKind = u"地点"_s;
    tower.taboo = u"夜里敲钟"_s;
    items.append(tower);
    items.append(item(NovelSettingKind::mainArcs, u"主线：真相"_s));
    return items;
}

} // namespace

class TestStoryBibleLines : public QObject
{
    Q_OBJECT

private slots:
    void hookStages_data()
    {
        // The rows share one variable, and adding it to a row copies its present value. Fields set
        // for one row therefore stay set for the next ones until the hook is built anew or a field
        // is cleared, so moving a row changes what it tests.
        QTest::addColumn<NovelSettingItem>("hook");
        QTest::addColumn<QString>("stage");
        NovelSettingItem hook = item(NovelSettingKind::foreshadows, u"钥匙"_s, u"已放弃"_s);
        QTest::newRow("given up") << hook << u"已放弃"_s;
        hook = item(NovelSettingKind::foreshadows, u"钥匙"_s, u"进行中"_s);
        // The status is still 进行中 and no resolution note is set: the word in the notes is enough,
        // and its capital R must not matter.
        hook.notes = u"Resolved in chapter 9"_s;
        QTest::newRow("resolved in any case") << hook << u"已回收"_s;
        hook = item(NovelSettingKind::foreshadows, u"钥匙"_s, u"已确认"_s);
        hook.resolutionNote = u"第9章打开"_s;
        QTest::newRow("a note and a done status") << hook << u"已回收"_s;
        // With the note gone the status 已确认 is left alone, and that does not make a hook 已回收: the
        // stage falls back to 已埋.
        hook.resolutionNote.clear();
        QTest::newRow("no note: planted") << hook << u"已埋"_s;
        hook.lastMentionedIn = u"第4章"_s;
        QTest::newRow("mentioned") << hook << u"已提及"_s;
        // lastMentionedIn is still 第4章 from the row before, so this row also shows that a payoff
        // target outranks a mention.
        hook.payoffTarget = u"第12章"_s;
        QTest::newRow("awaiting payoff") << hook << u"待回收"_s;
    }
    void hookStages()
    {
        QFETCH(NovelSettingItem, hook);
        QFETCH(QString, stage);
        QCOMPARE(hookLifecycleStageLabel(hookLifecycleStage(hook)), stage);
    }

    // One row per rule; the neutral profile adds its rule gate at the end.
    void healthSignals_data()
    {
        QTest::addColumn<NovelSettingItem>("entry");
        QTest::addColumn<QStringList>("expected");
        // The signal that the neutral profile adds whatever the item is; rows without a gap in the
        // item expect this line alone.
        const QString gate = u"规则门 尚未选择专项题材护栏：题材中立适合通用写作；若项目已确定类型，可在设置中选择题材护栏，让规则门更贴近本书。"_s;
        NovelSettingItem hook = item(NovelSettingKind::foreshadows, u"钥匙"_s, u"已放弃"_s);
        QTest::newRow("given-up hook") << hook << QStringList{gate};
        hook = item(NovelSettingKind::foreshadows, u"钥匙"_s, u"已确认"_s);
        // Three spaces count as no target. The signal is raised, and its text names the stage 已埋,
        // not 待回收, so the stage treats the blank target the same way.
        hook.payoffTarget = u"   "_s;
        QTest::newRow("blank payoff target")
            << hook
            << QStringList{u"钩子生命周期 钥匙 缺少回收目标：这个钩子当前为已埋，但没有明确 payoffTarget；后续章节容易只埋不收。"_s,
                           gate};
        NovelSettingItem person = item(NovelSettingKind::characters, u"林照"_s);
        // The four fields that the arc check looks at; the text in them does not matter as long as
        // there is some.
        person.desire = person.fear = person.weakness = person.currentState = u"有"_s;
        QTest::newRow("a full arc") << person << QStringList{gate};
        person = item(NovelSettingKind::characters, u"林照"_s);
        // One field of the four is filled, so the detail must list the other three: desire,
        // weakness and currentState appear as 目标、缺点、当前状态, and fear is not named.
        person.fear = u"黑"_s;
        QTest::newRow("only fear")
            << person
            << QStringList{u"角色弧光 林照 人物弧光缺口：建议补齐：目标、缺点、当前状态。AI 写章节时会更容易继承人物压力和变化。"_s,
                           gate};
        NovelSettingItem arc = item(NovelSettingKind::mainArcs, u"真相"_s);
        // Fear gives the arc its pressure, but outcome is empty, and pressure alone does not close
        // the gap.
        arc.fear = u"失去证据"_s;
        QTest::newRow("pressure without result")
            << arc
            << QStringList{u"冲突曲线 真相 缺少阶段压力或结果：剧情线最好记录失败代价、当前结果和后续约束，避免冲突曲线变成平铺推进。"_s,
                           gate};
        // With fear empty again, downstreamConstraint supplies the pressure; together with an
        // outcome the arc raises nothing of its own.
        arc.fear.clear();
        arc.downstreamConstraint = u"不能回头"_s;
        arc.outcome = u"证据到手"_s;
        QTest::newRow("constraint and result") << arc << QStringList{gate};
        QTest::newRow("event without constraint")
            << item(NovelSettingKind::timeline, u"停电"_s)
            << QStringList{u"事件依赖 停电 缺少后续约束：时间线事件需要说明它限制了谁、改变了什么资源或阻断了哪条选择。"_s, gate};
    }
    void healthSignals()
    {
        QFETCH(NovelSettingItem, entry);
        QFETCH(QStringList, expected);
        const QList<NORVELLEProjectHealthSignal> found = storyBibleHealthSignals({entry}, NORVELLEGenreProfile::neutral);
        QCOMPARE(signalTitles(found), expected);
        for (const NORVELLEProjectHealthSignal &s : found) {
            QCOMPARE(s.level, u"提示"_s);
            // The rule gate speaks of the whole project, so it points to no item; the other
            // signals carry the id of the item that raised them.
            QCOMPARE(s.sourceID, s.kind == NORVELLEProjectHealthSignalKind::ruleGate ? QString() : entry.id);
        }
        // A chosen genre profile gives one signal fewer, the place of the gate. For “a full arc”
        // the expected list has one line, so here the result must be empty.
        QCOMPARE(storyBibleHealthSignals({entry}, NORVELLEGenreProfile::urbanEmotion).size(), expected.size() - 1);
    }

    // A signal is stored with its kind's label as the raw value; the case
    // names are not a stored form.
    void signalKindsAreStoredByTheirLabels_data()
    {
        QTest::addColumn<NovelSettingItem>("entry");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("caseName");
        // The bare items of this table lack the fields their kind's check asks for, so each raises
        // its signal without further setup.
        QTest::newRow("conflict curve") << item(NovelSettingKind::mainArcs, u"真相"_s) << u"冲突曲线"_s
                                        << u"conflictCurve"_s;
        QTest::newRow("character arc") << item(NovelSettingKind::characters, u"林照"_s) << u"角色弧光"_s
                                       << u"characterArc"_s;
        QTest::newRow("hook lifecycle") << item(NovelSettingKind::foreshadows, u"钥匙"_s) << u"钩子生命周期"_s
                                        << u"hookLifecycle"_s;
        QTest::newRow("event dependency") << item(NovelSettingKind::timeline, u"停电"_s) << u"事件依赖"_s
                                          << u"eventDependency"_s;
        // The same event as in the row above: it raises both an event dependency and the gate, and
        // the label column decides which of the two is tested.
        QTest::newRow("rule gate") << item(NovelSettingKind::timeline, u"停电"_s) << u"规则门"_s << u"ruleGate"_s;
    }
    void signalKindsAreStoredByTheirLabels()
    {
        QFETCH(NovelSettingItem, entry);
        QFETCH(QString, label);
        QFETCH(QString, caseName);
        const QList<NORVELLEProjectHealthSignal> found = storyBibleHealthSignals({entry}, NORVELLEGenreProfile::neutral);
        // The list holds the item's own signal and the gate, so the wanted one is found by label
        // and not by position.
        const auto signal = std::find_if(found.cbegin(), found.cend(), [&](const NORVELLEProjectHealthSignal &s) {
            return healthSignalKindLabel(s.kind) == label;
        });
        // Must stand before the first use of the iterator, since a missing kind would leave it at
        // the end of the list.
        QVERIFY(signal != found.cend());
        const QByteArray bytes = json::toJsonBytes(*signal).value();
        // The text looked for has one space after the colon, so this check also depends on the
        // layout that the JSON writer uses.
        QVERIFY2(bytes.contains(QByteArray("\"kind\": \"" + label.toUtf8() + '"')), bytes.constData());
        const Result<NORVELLEProjectHealthSignal> back = json::fromJsonBytes<NORVELLEProjectHealthSignal>(bytes);
        QVERIFY(back);
        QCOMPARE(*back, *signal);
        QByteArray byCaseName = bytes;
        // replace changes each occurrence in the bytes. For the conflict curve that includes the
        // detail text, which names 冲突曲线 as well; the changed kind is what the reader has to
        // refuse.
        byCaseName.replace(label.toUtf8(), caseName.toUtf8());
        QVERIFY(!json::fromJsonBytes<NORVELLEProjectHealthSignal>(byCaseName));
    }

    void manyGapsStopAtTwentyFour()
    {
        // Each of the thirty events lacks a constraint, and the neutral profile would add its
        // gate: 31 signals without the limit.
        QList<NovelSettingItem> events;
        for (int i = 0; i < 30; ++i)
            events.append(item(NovelSettingKind::timeline, u"事件%1"_s.arg(i)));
        const QList<NORVELLEProjectHealthSignal> found = storyBibleHealthSignals(events, NORVELLEGenreProfile::neutral);
        QCOMPARE(found.size(), 24);
        // The limit cuts the end of the list, so the gate, which comes last, is gone and event
        // signals fill all 24 places.
        QVERIFY(std::all_of(found.cbegin(), found.cend(), [](const NORVELLEProjectHealthSignal &s) {
            return s.kind == NORVELLEProjectHealthSignalKind::eventDependency;
        }));
        // Numbering starts at 0, so index 1 belongs to 事件1: the signals begin in the order of the
        // items.
        QCOMPARE(found.at(1).title, u"事件1 缺少后续约束"_s);
    }

    void trustBadges_data()
    {
        QTest::addColumn<NovelSettingItem>("entry");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<bool>("sourceMissing");
        QTest::addColumn<bool>("conflict");
        // One item is changed from row to row, and each row copies it as it stands. Summary and
        // notes are cleared before the source rows so that an earlier conflict does not carry
        // over.
        NovelSettingItem e = item(NovelSettingKind::characters, u"林照"_s);
        e.sourceOfTruth = u"第3章正文"_s;
        QTest::newRow("a chapter as source") << e << u"可确认"_s << false << false;
        // Badge and risk read different fields: a conflict named in the summary sets the risk but
        // leaves the badge at 可确认. In the next row the notes change both.
        e.summary = u"与第1章矛盾"_s;
        QTest::newRow("a conflict in the summary only") << e << u"可确认"_s << false << true;
        e.summary.clear();
        e.notes = u"Conflict with chapter 2"_s;
        QTest::newRow("Conflict in the notes") << e << u"冲突待审"_s << false << true;
        e.notes.clear();
        e.sourceOfTruth = u"资料库摘录"_s;
        QTest::newRow("research source") << e << u"资料证据"_s << false << false;
        // The text holds both a mark of doubt and the word research; doubt wins, so the badge is
        // 来源待补 and not 资料证据.
        e.sourceOfTruth = u"不确定，research 提到过"_s;
        QTest::newRow("uncertain source") << e << u"来源待补"_s << true << false;
        e.sourceOfTruth = u"待确认：第3章"_s;
        QTest::newRow("待确认 source") << e << u"来源待补"_s << true << false;
        e.sourceOfTruth = u"  "_s;
        QTest::newRow("blank source") << e << u"来源待补"_s << true << false;
        // Without a title or other content the badge still says 来源待补, but the item does not count
        // as one whose source is missing.
        NovelSettingItem statusOnly;
        statusOnly.status = u"草稿"_s;
        QTest::newRow("no content") << statusOnly << u"来源待补"_s << false << false;
    }
    void trustBadges()
    {
        QFETCH(NovelSettingItem, entry);
        QFETCH(QString, badge);
        QFETCH(bool, sourceMissing);
        QFETCH(bool, conflict);
        QCOMPARE(novelSettingTrustBadge(entry).label, badge);
        QCOMPARE(isNovelSettingSourceMissing(entry), sourceMissing);
        QCOMPARE(hasNovelSettingConflictRisk(entry), conflict);
    }

    void researchCandidates_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("the status") << u"待确认资料候选"_s << true;
        QTest::newRow("padded") << u" 待确认资料候选\n"_s << true;
        // Plain 待确认 is the status of candidates that a model made, so it must not pass for a
        // research candidate.
        QTest::newRow("a model's candidate") << u"待确认"_s << false;
        QTest::newRow("confirmed") << u"已确认"_s << false;
        // After trimming the whole status has to match, so a remark added behind it ends the
        // candidate state.
        QTest::newRow("changed by the writer") << u"待确认资料候选（已核对）"_s << false;
        QTest::newRow("none") << QString() << false;
    }
    void researchCandidates()
    {
        QFETCH(QString, status);
        NovelSettingItem e = item(NovelSettingKind::world, u"青石城"_s);
        e.status = status;
        // QTEST compares the result with the named column of the current row, so that column needs
        // no QFETCH.
        QTEST(isUnconfirmedResearchCandidate(e), "candidate");
    }

    void outlineCandidates_data()
    {
        // Names the one edit made to a fresh outline candidate in the slot below; an empty value
        // leaves the candidate as it is.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("as the outline made it") << QString() << true;
        QTest::newRow("status padded") << u"padded"_s << true;
        QTest::newRow("confirmed by the writer") << u"confirmed"_s << false;
        QTest::newRow("subtitle rewritten") << u"subtitle"_s << false;
        QTest::newRow("notes rewritten") << u"notes"_s << false;
    }
    void outlineCandidates()
    {
        QFETCH(QString, change);
        NovelSettingItem e = item(NovelSettingKind::characters, u"主纲要人物候选"_s, u"待确认"_s);
        e.subtitle = QString::fromUtf16(kOutlineCandidateSubtitle);
        // The notes have to begin with the fixed text; what follows may differ, as the sentence
        // added here shows. Status, subtitle and this start together mark the candidate, and
        // changing one of them is enough to end it.
        e.notes = QString::fromUtf16(kOutlineCandidateNotesStart) + u"优先拆成人物卡。"_s;
        if (change == u"padded"_s)
            e.status = u" 待确认 "_s;
        else if (change == u"confirmed"_s)
            e.status = u"已确认"_s;
        else if (change == u"subtitle"_s)
            e.subtitle = u"林照，值班记录员"_s;
        else if (change == u"notes"_s)
            e.notes = u"我的人物"_s;
        QTEST(isUnconfirmedOutlineCandidate(e), "candidate");
        // The general candidate check must agree with the outline check in both directions: it
        // includes untouched outline candidates and lets go of those the writer has changed.
        QTEST(isUnconfirmedSettingCandidate(e), "candidate");
    }

    // A template's vault starts with setting candidates made of the
    // template's placeholder text: no prompt takes them for the book's
    // settings until the writer confirms one.
    void templatePlaceholdersReachNoPrompt()
    {
        VaultFixture vault;
        // Uses the second built-in template, so the list must have at least two.
        QVERIFY(createVaultFromNovelTemplate(vault.model(), builtInNovelTemplates().at(1), vault.root()));
        NovelSettingsTopic &settings = vault.model().novelSettings();
        QVERIFY(!settings.novelSettings().items.isEmpty());
        QVERIFY(std::all_of(settings.novelSettings().items.cbegin(), settings.novelSettings().items.cend(),
                            isUnconfirmedOutlineCandidate));
        // The candidates stay in the store, as the check above shows; it is the view for prompts
        // that leaves them out.
        QVERIFY(settings.novelSettingsForPrompts().items.isEmpty());
        const QString summary = settings.storyBibleSummaryForPrompt(8);
        for (const NovelSettingItem &entry : settings.novelSettings().items)
            QVERIFY2(!summary.contains(entry.title), qPrintable(entry.title));

        // The status alone is changed. Subtitle and notes still hold the template's wording, yet
        // this one item now reaches the prompts while the others stay out.
        settings.novelSettings.modify([](NovelSettingsStore &store) { store.items.first().status = u"已确认"_s; });
        const QString confirmed = settings.novelSettings().items.first().title;
        QVERIFY(settings.storyBibleSummaryForPrompt(8).contains(confirmed));
        QCOMPARE(settings.novelSettingsForPrompts().items.size(), 1);
    }

    void theLinesOfTheTopic()
    {
        // The steps below share one topic and build on each other: first an empty store, then two
        // confirmed items, then related items of the open chapter, then staged candidates. Their
        // order is part of the test.
        VaultFixture vault;
        NovelSettingsTopic &settings = vault.model().novelSettings();
        QCOMPARE(settings.storyBibleStatusLine(), u"Story Bible / Codex：已确认 0 条"_s);
        QCOMPARE(settings.storyBibleBoundaryLines(),
                 u"Codex：已确认 0 条 · 分类覆盖 0/7 · 待确认候选 0 · 来源待补 0 · 冲突风险 0\n写入边界：AI 可读取 Story Bible "
                 u"作为 canon 依据；新增或修改设定必须先成为候选，作者确认前不改 Story Bible、正文、Memory 或 Storygraph。"_s);
        QCOMPARE(settings.storyBibleGateLine(), u"Story Bible 门禁：暂无待审候选。"_s);
        settings.selectedNovelSettingKind = NovelSettingKind::timeline;
        // The draft is not stored, so the count for 时间线 stays 0 in the guard text while the draft
        // line already describes it.
        settings.novelSettingDraft = blankNovelSettingItem(NovelSettingKind::timeline);
        QCOMPARE(settings.novelSettingDraftTrustLine(), u"新事件 · 状态 草稿 · 可信来源待补"_s);
        QCOMPARE(settings.storyBibleGuardText(),
                 u"当前分类：时间线 0 条\n候选：暂无待确认 AI 提取\n工程信号：尚未选择专项题材护栏\nStory Bible "
                 u"是已确认设定真源；AI 提取、资料摘要和 Storygraph 只能生成候选或投影，确认前不改 canon。"_s);

        // The two items split the counts between them: this one has a source and a conflict in its
        // notes, the next has neither. Hence 来源待补 1 and 冲突风险 1, and two kinds of seven covered.
        NovelSettingItem conflicting = item(NovelSettingKind::world, u"钟楼"_s);
        conflicting.sourceOfTruth = u"第3章"_s;
        conflicting.notes = u"与旧设定冲突"_s;
        NovelSettingItem unsourced = item(NovelSettingKind::characters, u"林照"_s);
        settings.novelSettings = NovelSettingsStore{2, {conflicting, unsourced}};
        QCOMPARE(settings.storyBibleCodexSummaryLine(),
                 u"Codex：已确认 2 条 · 分类覆盖 2/7 · 待确认候选 0 · 来源待补 1 · 冲突风险 1"_s);
        // With a conflict the line prints both counts, even a zero; without one, as for 人物 below,
        // it prints the missing sources alone.
        QCOMPARE(settings.novelSettingKindCoverageLine(NovelSettingKind::world), u"地点/组织：1 条 · 冲突 1 · 来源待补 0"_s);
        QCOMPARE(settings.novelSettingKindCoverageLine(NovelSettingKind::characters), u"人物：1 条 · 来源待补 1"_s);
        QCOMPARE(settings.novelSettingKindCoverageLine(NovelSettingKind::timeline), u"时间线：暂无已确认条目"_s);
        QCOMPARE(settings.storyBibleStatusLine(), u"Story Bible / Codex：已确认 2 条"_s);

        // Related items of the open chapter, and candidates before both.
        vault.model().chat().contextPackSources().currentChapterRelatedNovelSettings = [unsourced] {
            return QList<NovelSettingItem>{unsourced};
        };
        QCOMPARE(settings.storyBibleStatusLine(), u"Story Bible / Codex：当前章关联 1 条"_s);
        // The same title and id as the unsourced item, but with a web source, which moves it from
        // 来源待补 to 资料证据.
        NovelSettingItem research = unsourced;
        research.sourceOfTruth = u"网页资料"_s;
        settings.stageNovelSettingCandidates({unsourced, research, conflicting}, NovelSettingKind::characters);
        QCOMPARE(settings.storyBibleStatusLine(), u"Story Bible / Codex：3 条候选待确认"_s);
        // Each candidate is counted once: the conflicting one has a chapter as its source but
        // counts as a conflict and not as 可确认, so 0 + 1 + 1 + 1 makes the three staged.
        QCOMPARE(settings.storyBibleGateLine(),
                 u"Story Bible 门禁：可确认 0 · 资料证据 1 · 来源待补 1 · 冲突 1；确认前不写 canon。"_s);
        // Compared with the line before staging, just the number of candidates changes. Missing
        // sources and conflicts still count confirmed items; with the staged ones included they
        // would be 2 each.
        QCOMPARE(settings.storyBibleCodexSummaryLine(),
                 u"Codex：已确认 2 条 · 分类覆盖 2/7 · 待确认候选 3 · 来源待补 1 · 冲突风险 1"_s);
        QCOMPARE(novelSettingCandidateLine(NovelSettingItem{}), u"候选：待确认 · 来源待补 · 风险待审 · 确认前不是 canon"_s);
    }

    void summaries_data()
    {
        QTest::addColumn<QList<NovelSettingItem>>("items");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("golden");
        // With no items, limits 0 and 1 have golden files of their own, so the limit is also
        // tested at its lower edge.
        QTest::newRow("empty, none per section") << QList<NovelSettingItem>{} << 0 << u"settings/summary_empty_0.txt"_s;
        QTest::newRow("empty, one per section") << QList<NovelSettingItem>{} << 1 << u"settings/summary_empty_1.txt"_s;
        QTest::newRow("full, four per section") << fullStoryBible() << 4 << u"settings/summary_full_4.txt"_s;
    }
    void summaries()
    {
        QFETCH(QList<NovelSettingItem>, items);
        QFETCH(int, limit);
        QFETCH(QString, golden);
        // The sorted view and the signals come from the same list and the same profile as the
        // summary, so the parts of the text agree with each other.
        const NovelSettingItemsByKind sorted(items);
        const auto found = storyBibleHealthSignals(items, sorted, NORVELLEGenreProfile::neutral);
        QCOMPARE_GOLDEN(storyBibleSummaryText(sorted, NORVELLEGenreProfile::neutral, found, limit), golden);
    }
};

// Starts a QCoreApplication, so the slots in this class cannot use widgets or windows.
QTEST_GUILESS_MAIN(TestStoryBibleLines)
#include "tst_story_bible_lines.moc"
