/*
 * Runs the AI reading of a research card end to end against a scripted local server and checks
 * what is sent, what is stored and what the writer is told. Most tests put cards into a harness,
 * queue an answer, start the analysis, and wait until the run pointer is null before looking at
 * the card, the draft, the vault files, the task record and the prompt history. Tests that act
 * while a request is open hold the answer back, wait for the request to reach the server, act, and
 * then release it. The tests of the material call its builder directly and need no server.
 */
#include <functional>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/Clock.h"
#include "app/TextUnits.h"
#include "bootstrap/BootstrapRecords.h"
#include "bootstrap/VaultFromTemplate.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "support/AppDataHome.h"
#include "support/GoldenText.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-research-0123456789abcdef"_s;
const QString kHistory = u".norvelle/prompt_history.jsonl"_s;
// Relative to a vault's root, so the vault switch test can look for the same file in a second
// folder too.
const QString kIndex = u".norvelle/research/index.json"_s;

// The title is quoted in the task title, the stop message and the draft test, so changing it here
// breaks those expectations. Notes and summary stay empty, which lets a test tell a written
// summary from an untouched card.
ResearchItem card(const QString &id, ResearchStatus status = ResearchStatus::inbox)
{
    ResearchItem item;
    item.id = id;
    item.title = u"宋代漕运"_s;
    item.sourceType = ResearchSourceType::pdf;
    item.status = status;
    item.sourceURL = u"https://example.org/caoyun"_s;
    item.tags = u"制度"_s;
    item.createdAt = item.updatedAt = u"2025-06-01 08:00"_s;
    return item;
}

// Members are built in the order they are declared, and both references depend on it: app binds
// into h, and research is taken from app. The clock override comes first so that the model is
// already built under the fixed time.
struct Harness {
    Clock::Override clock{QDateTime(QDate(2025, 6, 1), QTime(20, 15, 30))};
    ScriptedProvider h{kKey};
    AppModel &app = h.app;
    ResearchTopic &research = app.research();

    // Apart from the constructor because tests that only build the material send nothing. Full
    // history is switched on before the first request so that the entries read back by history()
    // are kept.
    bool start()
    {
        app.preferences().preserveFullAIHistory = true;
        return h.listen();
    }
    // Stores the cards and selects the first.
    void put(const QList<ResearchItem> &items, const QString &text = u"漕船按纲编组，押纲官随船。"_s)
    {
        // A failed QVERIFY in a helper leaves only the helper: the test is marked as failed but
        // its body runs on. The list must not be empty, as its first card is selected afterwards.
        for (const ResearchItem &item : items)
            QVERIFY(research.upsertResearchItem(item, false, text));
        QVERIFY(research.selectResearchItem(*research.researchCard(items.constFirst().id)));
    }
    // The run pointer is the one sign that an analysis has ended. Tests poll it before reading
    // results, because the answer arrives through the event loop after analyzeSelectedResearch()
    // has returned.
    bool idle() const { return research.researchAnalysisRun.isNull(); }
    // Walks from the back, so with several analyses the one last in the list is found, and null
    // means none was recorded. The pointer goes into the live list and may dangle once that list
    // changes, so tests call this again instead of keeping it.
    const NORVELLETaskRecord *task() const
    {
        const QList<NORVELLETaskRecord> &tasks = app.taskCenter().taskCenter().tasks;
        for (auto it = tasks.crbegin(); it != tasks.crend(); ++it) {
            if (it->kind == NORVELLETaskKind::researchAI)
                return &*it;
        }
        return nullptr;
    }
    QList<QJsonObject> history() const
    {
        QList<QJsonObject> entries;
        // The file holds one JSON object a line. Splitting at the line ends leaves an empty piece
        // after the last one, which would otherwise count as an entry and upset the size
        // comparisons in endings().
        for (const QByteArray &line : h.vault.read(kHistory).split('\n')) {
            if (!line.trimmed().isEmpty())
                entries.append(QJsonDocument::fromJson(line).object());
        }
        return entries;
    }
    // Every text of the last request's body, one after the other.
    QString sentInput() const
    {
        QString texts;
        // A std::function because the lambda has to call itself by name, and the capture by
        // reference makes that possible.
        const std::function<void(const QJsonValue &)> collect = [&](const QJsonValue &value) {
            if (value.isString())
                texts += value.toString() + u'\n';
            // On a value of another type toArray() and toObject() give an empty container, so a
            // string or number ends the descent without a type check. Object keys are not
            // collected, only values: {"role":"system","content":"A"} gives "A" and "system" on
            // two lines.
            for (const QJsonValue &inner : value.toArray())
                collect(inner);
            for (const QJsonValue &inner : value.toObject())
                collect(inner);
        };
        // Needs at least one received request, since constLast() on an empty list is not allowed.
        // Tests call sentInput() only after a run has gone through.
        collect(QJsonDocument::fromJson(h.server.requests().constLast().body).object());
        return texts;
    }
};

} // namespace

class TestResearchAnalysis : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so preferences and
    // other application files of one row don't reach the next.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    void theMaterialIsFixed()
    {
        Harness t;
        ResearchItem item = card(u"m"_s);
        item.userNotes = u"押纲官的称呼待核"_s;
        // Task and material are kept in one golden text, so any change of wording or section order
        // shows up there. The vault folder's name is swapped for a fixed mark because the
        // comparison must not depend on where the harness put its vault.
        QCOMPARE_GOLDEN(t.research.researchAnalysisTask() + u"\n\n====\n\n"_s +
                            t.research.researchAnalysisMaterial(item, u"漕船按纲编组。"_s).replace(
                                QFileInfo(t.h.vault.root()).fileName(), u"<vault>"_s),
                        u"research_analysis/task_and_material.txt"_s);
    }

    // Each row changes one input and looks for the one fragment that depends on it. The line
    // breaks inside the fragments matter: they pin the value to the line right below its heading.
    void materialFallbacks_data()
    {
        QTest::addColumn<QString>("sourceURL");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("chapterOpen");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no text") << u"u"_s << QString() << false
                                 << u"### 提取文本\n没有可提取文本。若这是图片或扫描件，请根据标题、标签和用户备注给出整理建议。"_s;
        // With no address the source line falls back to the original's path in the vault, which
        // the test sets for all rows. The other rows have an address, so the path is not taken as
        // their source.
        QTest::newRow("no url") << QString() << u"t"_s << false << u"\n来源：research/原件.pdf\n"_s;
        QTest::newRow("no chapter") << u"u"_s << u"t"_s << false << u"### 当前章\n未打开章节\n"_s;
        QTest::newRow("open chapter") << u"u"_s << u"t"_s << true << u"### 当前章\n第3章 · 夜渡\n"_s;
        QTest::newRow("no settings file") << u"u"_s << u"t"_s << false << u"### 已有小说设定摘要\n暂无结构化小说设定。"_s;
    }

    void materialFallbacks()
    {
        QFETCH(QString, sourceURL);
        QFETCH(QString, text);
        QFETCH(bool, chapterOpen);
        QFETCH(QString, expected);
        Harness t;
        ResearchItem item = card(u"f"_s);
        item.sourceURL = sourceURL;
        item.originalRelativePath = u"research/原件.pdf"_s;
        if (chapterOpen) {
            CurrentChapterContext context;
            context.chapterNumber = 3;
            context.chapterTitle = u"夜渡"_s;
            t.app.chapters().currentChapterContext = context;
        }
        // Removed for every row, though only the last one looks at the settings section. The test
        // then covers a book that has no settings file at all.
        QFile::remove(t.h.vault.path(u".norvelle/settings/novel_settings.json"_s));
        const QString material = t.research.researchAnalysisMaterial(item, text);
        QVERIFY2(material.contains(expected), qPrintable(material));
    }

    void longTextsAreCutAtCharacters()
    {
        Harness t;
        // A family of four joined by ZWJs is one character: the cut keeps it whole.
        const QString family = u"👨\u200d👩\u200d👧\u200d👦"_s;
        // The family takes 11 UTF-16 units, four surrogate pairs and three joiners, yet counts as
        // one character. So it is character 18,000 and the last one kept, while 乙 is number 18,001
        // and goes. A cut at 18,000 units would split the first emoji's surrogate pair.
        const QString text = QString(17999, u'甲') + family + u"乙"_s;
        const QString material = t.research.researchAnalysisMaterial(card(u"z"_s), text);
        // The next heading follows directly on the family, which proves in one check that the
        // family is whole, that 乙 is gone and that no mark is added at the cut.
        QVERIFY(material.contains(QString(17999, u'甲') + family + u"\n\n### 用户备注"_s));
    }

    // The Story Bible goes as one line an item with only its filled fields,
    // cut after a whole line, never as the settings file's JSON.
    void settingsGoAsOneLineAnItem()
    {
        Harness t;
        NovelSettingsStore store;
        NovelSettingItem lin;
        lin.kind = NovelSettingKind::characters;
        lin.title = u"林舟"_s;
        lin.identity = u"押纲官"_s;
        store.items.append(lin);
        NovelSettingItem hook;
        hook.kind = NovelSettingKind::foreshadows;
        hook.title = u"断纲"_s;
        hook.payoffTarget = u"第9章"_s;
        store.items.append(hook);
        // The boundaries alone come to 300 × 40 = 12,000 characters, twice the bound checked
        // below, so the list has to be cut. The two items with other fields come first and
        // therefore survive it.
        for (int i = 0; i < 300; ++i) {
            NovelSettingItem filler;
            filler.kind = NovelSettingKind::world;
            filler.title = u"码头%1"_s.arg(i);
            filler.boundary = QString(40, u'界');
            store.items.append(filler);
        }
        t.app.novelSettings().novelSettings = store;
        const QString material = t.research.researchAnalysisMaterial(card(u"s"_s), u"t"_s);
        const qsizetype from = material.indexOf(u"### 已有小说设定摘要\n"_s);
        const qsizetype to = material.indexOf(u"\n\n### 提取文本"_s);
        QVERIFY(from >= 0 && to > from);
        // mid(1) drops the section's heading, which leaves the item lines and, as the last line,
        // the count of what was left out.
        const QStringList lines = material.mid(from, to - from).split(u'\n').mid(1);
        QCOMPARE(lines.value(0), u"- [人物] 林舟；身份：押纲官"_s);
        QVERIFY2(lines.value(1).startsWith(u"- [埋点] 断纲；"_s) && lines.value(1).contains(u"回收目标：第9章"_s),
                 qPrintable(lines.value(1)));
        QVERIFY(lines.value(2).startsWith(u"- [地点/组织] 码头0；边界："_s));
        // Whole lines only, within the bound, and what is left out is counted.
        const qsizetype listed = lines.size() - 1;
        // The numbers must add up to the 302 stored items: with 100 lines listed the note has to
        // say 202. A line cut in half would be counted as listed and is caught by the bound and
        // prefix checks only in part, so keep all three.
        QCOMPARE(lines.constLast(), u"- 另有 %1 条设定未列出"_s.arg(store.items.size() - listed));
        QVERIFY(TextUnits::graphemeCount(lines.mid(0, listed).join(u'\n')) <= 6000);
        for (const QString &line : lines.mid(0, listed))
            QVERIFY2(line.startsWith(u"- ["_s) && !line.contains(u'{'), qPrintable(line));
    }

    void nothingSelected()
    {
        Harness t;
        QVERIFY(t.start());
        // Refused before anything starts: the writer gets a message, but no request leaves and no
        // task record is made.
        t.research.analyzeSelectedResearch();
        QCOMPARE(t.research.researchStatus(), u"请先选择一条资料"_s);
        QCOMPARE(t.h.sent(), 0);
        QVERIFY(!t.task());
    }

    // A finished reading moves a card out of the inbox, but a status further on is kept as it is.
    void writeBack_data()
    {
        QTest::addColumn<ResearchStatus>("before");
        QTest::addColumn<ResearchStatus>("after");
        QTest::newRow("inbox") << ResearchStatus::inbox << ResearchStatus::reference;
        QTest::newRow("candidate") << ResearchStatus::candidate << ResearchStatus::candidate;
    }

    void writeBack()
    {
        QFETCH(ResearchStatus, before);
        QFETCH(ResearchStatus, after);
        Harness t;
        QVERIFY(t.start());
        t.put({card(u"w"_s, before)});
        // The blank lines in front, one of them holding only spaces, must not reach the card.
        // After trimming, the first line becomes the one-line summary; without it that summary
        // would be blank.
        t.h.server.enqueue(chatAnswer(u"\n\n  \n1. 一句话摘要：押纲制度\n2. 细节"_s));
        t.research.analyzeSelectedResearch();
        // Checked before the event loop runs again, so the run must already exist when
        // analyzeSelectedResearch() returns. Otherwise the wait below could pass at once, before
        // any answer.
        QVERIFY(!t.idle());
        QCOMPARE(t.app.aiRuns().isGenerating(), true);
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        const ResearchItem *stored = t.research.researchCard(u"w"_s);
        QCOMPARE(stored->aiSummary, u"1. 一句话摘要：押纲制度\n2. 细节"_s);
        QCOMPARE(stored->oneLineSummary, u"1. 一句话摘要：押纲制度"_s);
        QCOMPARE(stored->status, after);
        // The card is open and has no typed changes, so the draft has to take the summary too; a
        // stale draft saved later would wipe it from the card.
        QCOMPARE(t.research.researchDraft().aiSummary, stored->aiSummary);
        QCOMPARE(QString::fromUtf8(t.h.vault.read(u".norvelle/research/items/w/ai_summary.md"_s)).trimmed(),
                 stored->aiSummary);
        QVERIFY(t.h.vault.read(kIndex).contains("押纲制度"));
        QCOMPARE(t.research.researchStatus(), u"AI 已分析资料"_s);
        QCOMPARE(t.app.aiProvider().aiStatus(), u"资料理解完成"_s);
        QCOMPARE(t.task()->status, NORVELLETaskStatus::succeeded);
        QCOMPARE(t.task()->title, u"资料理解：宋代漕运"_s);
        // Action name and card ID are what a retry works from; retryRunsOnTheStoredCard() builds
        // its record with the same two.
        QCOMPARE(t.task()->retryAction, u"analyzeResearch"_s);
        QCOMPARE(t.task()->payload.value(u"researchID"_s), u"w"_s);
        QCOMPARE(t.history().constLast().value(u"action"_s).toString(), u"资料库/AI理解"_s);
        QVERIFY(t.sentInput().contains(u"### 用户任务\n使用当前本书规则包"_s));
        QVERIFY(t.sentInput().contains(u"\n\n### 资料内容\n### 当前项目\n"_s));
        // The rule pack's templates in the system message are filled.
        QVERIFY(!t.sentInput().contains(u"{{chapter_"_s));
    }

    // The request reading a card carries what the reading needs, each
    // section once: none of a writing request's prose layers, prompt
    // templates or few-shot examples (in a template's vault the system
    // message was 28,000 characters, the chapter heading ten times in it).
    void theRequestCarriesEachSectionOnce()
    {
        Harness t;
        QVERIFY(t.start());
        // A vault made from a template has rules, prompt templates and placeholder settings, so
        // there is something that could wrongly get into the request. In a bare vault the checks
        // for absent sections would prove little.
        QVERIFY(createVaultFromNovelTemplate(t.app, builtInNovelTemplates().at(1), t.h.vault.root()));
        QVERIFY(t.app.editor().openFile(t.h.vault.path(u"01_正文卷/第01章_异常进入日常_正文.md"_s)));
        QVERIFY(t.app.chapters().currentChapterContext());
        const QString chapter = t.app.chapters().currentChapterContext()->chapterDisplayLabel();
        t.put({card(u"s"_s)});
        t.h.server.enqueue(chatAnswer(u"1. 摘要"_s));
        t.research.analyzeSelectedResearch();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        QCOMPARE(t.research.researchStatus(), u"AI 已分析资料"_s);

        const QJsonObject body = QJsonDocument::fromJson(t.h.server.requests().constLast().body).object();
        // The system text may travel as a top-level field or as a message with the system role.
        // Both places are read, so the checks hold for either shape of request, and the check for
        // emptiness fails if neither is used.
        QString system = body.value(u"instructions"_s).toString();
        for (const QJsonValue &message : body.value(u"messages"_s).toArray()) {
            if (message.toObject().value(u"role"_s).toString() == u"system"_s)
                system = message.toObject().value(u"content"_s).toString();
        }
        QVERIFY(!system.isEmpty());
        // The book's rules stay; the rule pack's own name and its rules' headings are there.
        QVERIFY(system.contains(u"### 本书最高约束规则包"_s));
        QVERIFY(system.contains(u"### 通用项目规则"_s));
        for (const QString &prose : {u"Norvelle Prompt Templates"_s, u"### chapter-draft"_s, u"### 本书风格规则包"_s,
                                     u"### App 通用去 AI 底座"_s, u"few-shot"_s})
            QVERIFY2(!system.contains(prose), qPrintable(prose));
        QVERIFY2(system.size() < 12000, qPrintable(QString::number(system.size())));

        // Every heading of the whole request once, the open chapter named once.
        const QString request = t.sentInput();
        // Whole lines are compared, so two headings of different depth with the same words count
        // as different. The text covers every string in the body, which also catches a section
        // given once in the system message and again in the user's.
        QStringList headings;
        for (const QString &line : request.split(u'\n')) {
            if (line.startsWith(u'#')) {
                QVERIFY2(!headings.contains(line), qPrintable(line));
                headings.append(line);
            }
        }
        QCOMPARE(request.count(chapter), 1);
        // The template's setting candidates are placeholders, not the book's settings.
        QVERIFY(!t.app.novelSettings().novelSettings().items.isEmpty());
        for (const NovelSettingItem &placeholder : t.app.novelSettings().novelSettings().items)
            QVERIFY2(!request.contains(placeholder.title), qPrintable(placeholder.title));
        QVERIFY(!request.contains(u"[主角]"_s));
    }

    // A long answer within the 2 MB the road receives (a runaway one is
    // stopped as it arrives, see endings): the card keeps its first 20,000
    // characters once, in the card and its summary file, and the index
    // stays small.
    void aHugeAnswerIsCutBeforeItIsKept()
    {
        Harness t;
        QVERIFY(t.start());
        t.put({card(u"huge"_s)});
        // Two spaces, 押纲 and 500,000 characters of three bytes each make 1,500,008 bytes: large,
        // but below the receiving limit, so the cut is made on a complete answer.
        const QString answer = u"  押纲"_s + QString(u"漕"_s).repeated(500'000);
        QVERIFY(answer.toUtf8().size() >= 1'500'000);
        t.h.server.enqueue(chatAnswer(answer));
        t.research.analyzeSelectedResearch();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 60000);
        // Starts after the two spaces because trimming comes before the cut. Cutting first would
        // leave only 19,998 characters on the card.
        const QString kept = answer.mid(2, 20'000);
        const ResearchItem *stored = t.research.researchCard(u"huge"_s);
        // Sizes are compared first so that a wrong cut is reported as two numbers and not as two
        // very long texts.
        QCOMPARE(stored->aiSummary.size(), kept.size());
        QCOMPARE(stored->aiSummary, kept);
        QCOMPARE(stored->oneLineSummary, kept);
        QCOMPARE(t.research.researchDraft().aiSummary, kept);
        QCOMPARE(QString::fromUtf8(t.h.vault.read(u".norvelle/research/items/huge/ai_summary.md"_s)).trimmed(), kept);
        // One kept copy is 60,000 bytes in UTF-8, so the bound leaves room for it and the one-line
        // summary, while the uncut answer would exceed it many times over.
        const qsizetype indexBytes = t.h.vault.read(kIndex).size();
        QVERIFY2(indexBytes < 200'000, qPrintable(QString::number(indexBytes)));
        QCOMPARE(t.research.researchStatus(), u"AI 已分析资料"_s);
        QCOMPARE(t.task()->status, NORVELLETaskStatus::succeeded);
    }

    // A card whose own texts leave no room for the answer under the card's
    // bound is left as it was, and the writer is told.
    void aCardPastItsBoundIsNotWritten()
    {
        Harness t;
        QVERIFY(t.start());
        ResearchItem full = card(u"full"_s);
        // 195,000 characters of notes and a summary of 10,000 make 205,000, past the card's
        // 200,000. The summary is below its own limit of 20,000, so only the card's bound can
        // refuse it.
        full.userNotes = QString(u"注"_s).repeated(195'000);
        t.put({full});
        // Read after the card is stored. Comparing the bytes at the end shows that the refusal did
        // not rewrite the index, not even with a new status or time.
        const QByteArray indexBefore = t.h.vault.read(kIndex);
        t.h.server.enqueue(chatAnswer(QString(u"摘"_s).repeated(10'000)));
        t.research.analyzeSelectedResearch();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        const ResearchItem *stored = t.research.researchCard(u"full"_s);
        QVERIFY(stored->aiSummary.isEmpty());
        QCOMPARE(stored->userNotes, full.userNotes);
        QCOMPARE(stored->status, ResearchStatus::inbox);
        QCOMPARE(t.h.vault.read(kIndex), indexBefore);
        QVERIFY(!QFileInfo::exists(t.h.vault.path(u".norvelle/research/items/full/ai_summary.md"_s)));
        QCOMPARE(t.research.researchStatus(), u"AI 已完成资料理解，但资料卡将超过 200000 字，未写入结果"_s);
        QCOMPARE(t.app.aiProvider().aiStatus(), u"资料理解未写入"_s);
    }

    void editsDuringTheRequestStay()
    {
        Harness t;
        QVERIFY(t.start());
        t.put({card(u"e"_s), card(u"other"_s)});
        // The second argument holds the answer back until releaseStalled(), which opens the gap in
        // which the writer's edits are made.
        t.h.server.enqueue(chatAnswer(u"摘要一行\n正文"_s, true));
        t.research.analyzeSelectedResearch();
        QTRY_COMPARE_WITH_TIMEOUT(t.h.sent(), 1, 20000);
        // The writer types notes into the open card and, meanwhile, the
        // stored card gets a new tag from elsewhere.
        ResearchItem draft = t.research.researchDraft();
        draft.userNotes = u"我正在写的备注"_s;
        draft.title = u"宋代漕运（改）"_s;
        t.research.researchDraft = draft;
        ResearchItem stored = *t.research.researchCard(u"e"_s);
        stored.tags = u"制度；水路"_s;
        // Replaces by position, so card e has to be the first in the library. The stored card now
        // differs from both the draft and the card as it was when the request started.
        t.research.researchLibrary.modify([&stored](ResearchLibraryStore &library) { library.items[0] = stored; });
        t.h.server.releaseStalled();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        const ResearchItem &now = t.research.researchDraft();
        QCOMPARE(now.userNotes, u"我正在写的备注"_s);
        QCOMPARE(now.title, u"宋代漕运（改）"_s);
        QCOMPARE(now.aiSummary, u"摘要一行\n正文"_s);
        QCOMPARE(now.status, ResearchStatus::reference);
        // The summary and status are merged into the draft while the typed title and notes remain
        // unsaved. Below, the stored card still has its old title and the new tag, so neither copy
        // was written over the other.
        QVERIFY(t.research.hasUnsavedResearchDraftChanges());
        const ResearchItem *card = t.research.researchCard(u"e"_s);
        QCOMPARE(card->tags, u"制度；水路"_s);
        QCOMPARE(card->title, u"宋代漕运"_s);
        QCOMPARE(card->oneLineSummary, u"摘要一行"_s);
    }

    void aFailedSummaryFileIsStillReported()
    {
        Harness t;
        QVERIFY(t.start());
        t.put({card(u"r"_s)});
        // A folder where the summary file goes: its write fails.
        QVERIFY(QDir().mkpath(t.h.vault.path(u".norvelle/research/items/r/ai_summary.md"_s)));
        t.h.server.enqueue(chatAnswer(u"摘要"_s));
        t.research.analyzeSelectedResearch();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        // The card gets its summary even though the file could not be written. The reading itself
        // worked, so the task counts as succeeded and the failure shows in the status line and as
        // a warning in the task's log.
        QCOMPARE(t.research.researchCard(u"r"_s)->aiSummary, u"摘要"_s);
        QVERIFY2(t.research.researchStatus().startsWith(u"AI 已分析资料，但 AI 摘要保存失败："_s),
                 qPrintable(t.research.researchStatus()));
        QCOMPARE(t.app.aiProvider().aiStatus(), u"资料理解完成"_s);
        QCOMPARE(t.task()->status, NORVELLETaskStatus::succeeded);
        QVERIFY(std::any_of(t.task()->logs.cbegin(), t.task()->logs.cend(), [](const auto &log) {
            return log.level == NORVELLETaskLogLevel::warning && log.message.startsWith(u"AI 摘要保存失败"_s);
        }));
    }

    void endings_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<NORVELLETaskStatus>("taskStatus");
        QTest::addColumn<QString>("researchStatus");
        QTest::addColumn<bool>("historyEntry");
        QTest::newRow("stopped") << u"stop"_s << NORVELLETaskStatus::cancelled << u"已停止资料理解：宋代漕运"_s << false;
        // An empty status means the exact text is not compared; for this row the test only asks
        // that some message is shown.
        QTest::newRow("server error") << u"500"_s << NORVELLETaskStatus::failed << QString() << true;
        // The model did answer, so the task succeeds although there was no card left to write to,
        // and no history entry is added.
        QTest::newRow("card deleted") << u"deleted"_s << NORVELLETaskStatus::succeeded
                                      << u"AI 已完成资料理解，但原资料卡已不存在，未写入结果"_s << false;
        // Stopped as it arrives, far below the 28 MB, though the card keeps only 20,000 characters of it.
        QTest::newRow("a 28 MB answer") << u"runaway"_s << NORVELLETaskStatus::failed
                                        << u"服务器返回的数据超过 2.0 MB，已停止接收。"_s << true;
    }

    void endings()
    {
        QFETCH(QString, ending);
        QFETCH(NORVELLETaskStatus, taskStatus);
        QFETCH(QString, researchStatus);
        QFETCH(bool, historyEntry);
        Harness t;
        QVERIFY(t.start());
        t.put({card(u"x"_s)});
        const qsizetype historyBefore = t.history().size();
        ScriptedHttpResponse response = ending == u"500"_s     ? ScriptedHttpResponse::json(500, "{}")
                                        : ending == u"runaway"_s ? streamedChatAnswer(28'000'000)
                                                                 : chatAnswer(u"摘要"_s);
        // Stopping and deleting must happen while the request is open, so only their answers are
        // held back. The other two endings come from the server's reply itself and need no gap.
        response.stall = ending != u"500"_s && ending != u"runaway"_s;
        t.h.server.enqueue(response);
        t.research.analyzeSelectedResearch();
        QTRY_COMPARE_WITH_TIMEOUT(t.h.sent(), 1, 20000);
        if (ending == u"stop"_s)
            t.app.aiRuns().cancelActiveAIRequest(true);
        if (ending == u"deleted"_s)
            t.research.deleteResearchItem(u"x"_s);
        // Called in every row. After a stop or a deletion the late answer is let go here, and the
        // checks below show that it changes nothing on the card or on disk.
        t.h.server.releaseStalled();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        QCOMPARE(t.task()->status, taskStatus);
        QCOMPARE(t.history().size(), historyBefore + (historyEntry ? 1 : 0));
        if (!researchStatus.isEmpty())
            QCOMPARE(t.research.researchStatus(), researchStatus);
        if (ending == u"deleted"_s) {
            QCOMPARE(t.task()->summary, u"资料理解完成但原资料卡已不存在"_s);
            QVERIFY(!t.research.researchCard(u"x"_s));
            QVERIFY(!QFileInfo::exists(t.h.vault.path(u".norvelle/research/items/x/ai_summary.md"_s)));
        } else {
            QVERIFY(t.research.researchCard(u"x"_s)->aiSummary.isEmpty());
        }
        if (ending == u"runaway"_s) {
            // The server sees the end of the stream from its own side, maybe later than the
            // client, hence the wait. A stream that isn't whole proves that receiving really
            // stopped and the rest was not merely thrown away.
            QTRY_COMPARE(t.h.server.streamEnds().size(), 1);
            QVERIFY(!t.h.server.streamEnds().constFirst().whole);
        }
        if (ending == u"500"_s || ending == u"runaway"_s) {
            QCOMPARE(t.app.aiProvider().aiStatus(), u"资料理解失败"_s);
            QVERIFY(!t.research.researchStatus().isEmpty());
            QVERIFY(!t.history().constLast().value(u"error"_s).toString().isEmpty());
        }
        QVERIFY(!t.app.aiRuns().isGenerating());
    }

    void aVaultSwitchWritesNothing()
    {
        QTemporaryDir other; // outlives the model that opens it
        Harness t;
        QVERIFY(t.start());
        t.put({card(u"v"_s)});
        const QByteArray index = t.h.vault.read(kIndex);
        const qsizetype historyBefore = t.history().size();
        t.h.server.enqueue(chatAnswer(u"旧书的摘要"_s, true));
        t.research.analyzeSelectedResearch();
        QTRY_COMPARE_WITH_TIMEOUT(t.h.sent(), 1, 20000);
        // The switch comes while the answer is held back. The run must still come to an end
        // afterwards, with nothing written: the old vault keeps its index and history, and the new
        // one gets neither an index nor a folder for the card.
        QVERIFY(t.app.vault().switchVault(other.path(), u"已打开"_s));
        t.h.server.releaseStalled();
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        QCOMPARE(t.h.vault.read(kIndex), index);
        QCOMPARE(t.history().size(), historyBefore);
        QVERIFY(!QFileInfo::exists(t.h.vault.path(u".norvelle/research/items/v/ai_summary.md"_s)));
        QVERIFY(!QFileInfo::exists(other.filePath(kIndex)));
        QVERIFY(!QFileInfo::exists(other.filePath(u".norvelle/research/items/v"_s)));
    }

    void retryRunsOnTheStoredCard()
    {
        Harness t;
        QVERIFY(t.start());
        NORVELLETaskRecord task;
        task.id = u"T1"_s;
        task.status = NORVELLETaskStatus::failed;
        task.retryAction = u"analyzeResearch"_s;
        task.payload = {{u"researchID"_s, u"gone"_s}};
        // The record is passed in directly and need not be in the task list. Its card doesn't
        // exist, so the retry stops with a message before a request is sent.
        t.app.taskCenter().retryTask(task);
        QCOMPARE(t.app.taskCenter().taskCenterStatus(), u"无法重试：资料卡不存在"_s);
        QCOMPARE(t.h.sent(), 0);

        // The first card is the open one, while the retry names the second. The retry therefore
        // has to change the selection itself, and the summary must not land on the card that
        // happened to be open.
        t.put({card(u"first"_s), card(u"second"_s)});
        // The open card has a typed change: it is saved before the switch.
        ResearchItem draft = t.research.researchDraft();
        draft.userNotes = u"先保存我"_s;
        t.research.researchDraft = draft;
        task.payload = {{u"researchID"_s, u"second"_s}};
        t.h.server.enqueue(chatAnswer(u"重试后的摘要"_s));
        t.app.taskCenter().retryTask(task);
        QTRY_VERIFY_WITH_TIMEOUT(t.idle(), 20000);
        QCOMPARE(t.research.selectedResearchID(), std::optional<QString>(u"second"_s));
        QCOMPARE(t.research.researchCard(u"second"_s)->aiSummary, u"重试后的摘要"_s);
        QCOMPARE(t.research.researchCard(u"first"_s)->userNotes, u"先保存我"_s);
        QVERIFY(t.research.researchCard(u"first"_s)->aiSummary.isEmpty());
    }

private:
    QTemporaryDir m_data;
};

// Gives a main() with a core application and no GUI. The .moc include after it is needed because
// the class with Q_OBJECT is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestResearchAnalysis)
#include "tst_research_analysis.moc"
