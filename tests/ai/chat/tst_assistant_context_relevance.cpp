/*
 * Checks three predicates that read the application model and decide whether novel settings,
 * memory and manuscript delivery matter to the current turn. The table-driven test gets a new
 * fixture for each row, writes the row's scope, chapter, chat, plan, settings and pending review
 * into the topics, and then asks all three predicates. Most rows set only one or two inputs, so a
 * failure points at its cause. Two further tests cover states the table has no column for: pending
 * setting extractions and a review already applied.
 */
#include <QTest>

#include "ai/chat/AssistantContextRelevance.h"
#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "chapters/ChaptersTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(AIChatScope)

namespace {

// Sets only the role and the text; the other fields keep their defaults.
AIChatMessage message(const QString &role, const QString &text)
{
    AIChatMessage m;
    m.role = role;
    m.text = text;
    return m;
}

} // namespace

// Which areas of the book matter to the current AI turn, read from the application state.
class TestAssistantContextRelevance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void relevance_data()
    {
        QTest::addColumn<AIChatScope>("scope");
        QTest::addColumn<bool>("chapterOpen");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("userMessages");
        QTest::addColumn<QString>("action");
        // A number of setting items to append, not a flag; the expected result is the separate
        // novelSettings column.
        QTest::addColumn<int>("settings");
        QTest::addColumn<QString>("pendingSource");
        QTest::addColumn<bool>("novelSettings");
        QTest::addColumn<bool>("memory");
        QTest::addColumn<bool>("manuscript");
        const AIChatScope none = AIChatScope::none;
        QTest::newRow("nothing") << none << false << QString() << QStringList{} << QString() << 0 << QString()
                                 << false << false << false;
        QTest::newRow("setting items") << none << false << QString() << QStringList{} << QString() << 1 << QString()
                                       << true << false << false;
        // An open chapter alone makes the settings relevant. The next row adds the chapter scope,
        // and only then does memory count too.
        QTest::newRow("chapter open, chat only") << none << true << QString() << QStringList{} << QString() << 0
                                                 << QString() << true << false << false;
        QTest::newRow("chapter open, chapter scope") << AIChatScope::currentChapter << true << QString()
                                                     << QStringList{} << QString() << 0 << QString() << true << true
                                                     << false;
        // Without an open chapter this scope brings in the settings but not memory; compare the
        // last row, where a chapter is open and memory counts as well.
        QTest::newRow("settings scope without a chapter") << AIChatScope::projectSettings << false << QString()
                                                          << QStringList{} << QString() << 0 << QString() << true
                                                          << false << false;
        // This row and the three after it leave everything but the plan's action name empty, so
        // that name alone decides: drafting needs settings and memory, opening the settings only
        // settings, preparing the next chapter only memory, and exporting only the manuscript.
        QTest::newRow("plan drafts a chapter") << none << false << QString() << QStringList{}
                                               << u"generateChapterDraft"_s << 0 << QString() << true << true << false;
        QTest::newRow("plan opens the settings") << none << false << QString() << QStringList{}
                                                 << u"openNovelSettings"_s << 0 << QString() << true << false << false;
        QTest::newRow("plan prepares the next chapter") << none << false << QString() << QStringList{}
                                                        << u"prepareNextChapter"_s << 0 << QString() << false << true
                                                        << false;
        QTest::newRow("plan exports") << none << false << QString() << QStringList{} << u"exportManuscript"_s << 0
                                      << QString() << false << false << true;
        // A pending review counts for memory through the wording of its source action, in Chinese
        // here and in English in the next row. The rewrite row shows that a pending review as such
        // is not enough.
        QTest::newRow("pending memory delta") << none << false << QString() << QStringList{} << QString() << 0
                                              << u"第3章记忆增量"_s << false << true << false;
        QTest::newRow("pending Memory Delta in English") << none << false << QString() << QStringList{} << QString()
                                                         << 0 << u"Memory Delta 抽取"_s << false << true << false;
        QTest::newRow("pending rewrite") << none << false << QString() << QStringList{} << QString() << 0
                                         << u"改写选区"_s << false << false << false;
        QTest::newRow("input names a memory word, any case")
            << none << false << u"  请 REMEMBER 和 MEMORY 里的伏笔 "_s << QStringList{} << QString() << 0 << QString()
            << false << true << false;
        QTest::newRow("input asks for an export") << none << false << u"帮我导出 DOCX"_s << QStringList{} << QString()
                                                  << 0 << QString() << false << false << true;
        // Two user messages point different ways, to an export and to continuity. Only the later
        // one may count, so memory is expected and manuscript is not.
        QTest::newRow("latest user message asks about continuity")
            << none << false << QString() << QStringList{u"导出全书"_s, u"检查连续性"_s} << QString() << 0
            << QString() << false << true << false;
        // The older message asks for an export and the latest names nothing relevant, so all three
        // stay false.
        QTest::newRow("an older message does not count")
            << none << false << QString() << QStringList{u"导出全书"_s, u"润色这一段"_s} << QString() << 0
            << QString() << false << false << false;
        // Scope and open chapter make settings and memory relevant, but neither they nor the
        // neutral input 润色 amount to a wish to export.
        QTest::newRow("settings scope without a manifest is no delivery intent")
            << AIChatScope::projectSettings << true << u"润色"_s << QStringList{} << QString() << 0 << QString()
            << true << true << false;
    }
    void relevance()
    {
        // Created per row, so no topic state carries over from the row before.
        VaultFixture vault;
        AppModel &model = vault.model();
        QFETCH(AIChatScope, scope);
        QFETCH(bool, chapterOpen);
        QFETCH(QString, input);
        QFETCH(QStringList, userMessages);
        QFETCH(QString, action);
        QFETCH(int, settings);
        QFETCH(QString, pendingSource);
        // Written even when it is none, so that no row rests on the scope a new model starts with.
        model.chat().aiChatScope = scope;
        if (chapterOpen) {
            CurrentChapterContext context;
            context.chapterNumber = 1;
            context.chapterLabel = u"第1章"_s;
            context.relativePath = u"01_正文卷/第1章_开端.md"_s;
            model.chapters().currentChapterContext = context;
        }
        model.chat().aiChatInput = input;
        QList<AIChatMessage> messages;
        for (const QString &text : userMessages) {
            messages.append(message(u"user"_s, text));
            // Each user message is followed by a reply that speaks of remembering and exporting.
            // Rows that expect false for memory or manuscript would fail if the assistant's words
            // were read as the user's wishes.
            messages.append(message(u"assistant"_s, u"记住了，以后导出。"_s));
        }
        model.chat().aiChatMessages = messages;
        model.chat().aiSupervisorPlan.modify([&action](AISupervisorActionPlan &plan) { plan.actionName = action; });
        // The appended items are blank: a single one is enough to make the settings relevant,
        // whatever it holds.
        model.novelSettings().novelSettings.modify([settings](NovelSettingsStore &store) {
            for (int i = 0; i < settings; ++i)
                store.items.append(NovelSettingItem{});
        });
        // A review is stored only for rows that name a source. It gets one blank variant and keeps
        // its default status, which together make it count as pending.
        if (!pendingSource.isEmpty()) {
            AIGenerationReviewStore review;
            review.sourceAction = pendingSource;
            review.variants.append(AIGeneratedVariant{});
            model.aiReview().aiReview = review;
        }
        QTEST(isNovelSettingsContextRelevant(model), "novelSettings");
        QTEST(isMemoryContextRelevant(model), "memory");
        QTEST(isManuscriptDeliveryIntent(model), "manuscript");
    }

    void pendingCandidatesMakeTheStoryBibleRelevant()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        model.chat().aiChatScope = AIChatScope::none;
        // Confirms the starting point first, so the later true can only come from the extraction
        // assigned in between.
        QVERIFY(!isNovelSettingsContextRelevant(model));
        model.novelSettings().pendingNovelSettingExtractions = QList<NovelSettingItem>{NovelSettingItem{}};
        QVERIFY(isNovelSettingsContextRelevant(model));
    }

    // Same kind of review as in the table's memory delta rows, with one variant and a source
    // naming 记忆增量, but its status is applied. That difference alone must take away the relevance.
    void anAnsweredReviewIsNotPending()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        model.chat().aiChatScope = AIChatScope::none;
        AIGenerationReviewStore review;
        review.sourceAction = u"记忆增量"_s;
        review.variants.append(AIGeneratedVariant{});
        review.status = AIEditingSessionStatus::applied;
        model.aiReview().aiReview = review;
        QVERIFY(!isMemoryContextRelevant(model));
    }
};

// Runs the slots under a core application without a GUI. The .moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAssistantContextRelevance)
#include "tst_assistant_context_relevance.moc"
