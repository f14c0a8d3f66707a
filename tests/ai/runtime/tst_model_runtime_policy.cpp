/*
 * Pins down, as literal numbers and texts, what the runtime's free functions return for a token
 * setting, a purpose, a time-out or a status. A token setting is read from text into a number,
 * that number goes with a purpose into aiModelRuntimePolicy, and the policy's time-out in turn
 * feeds watchdogLimits. Table-driven tests come in pairs: the _data method fills named rows, and
 * the method of the same name without the suffix runs once per row and fetches the columns by
 * name. The tests share no state, so their order does not matter.
 */
#include <QTest>

#include "ai/runtime/AIModelRuntimeRecords.h"

using namespace Qt::StringLiterals;

// Lets a QTest data column and QFETCH carry the enum by its own type. The macro specialises a Qt
// template at global scope, so it has to stay outside the anonymous namespace below.
Q_DECLARE_METATYPE(AIModelRuntimePurpose)
Q_DECLARE_METATYPE(AIModelRuntimeLane)
Q_DECLARE_METATYPE(AIModelRuntimeQueuePolicy)

namespace {

using P = AIModelRuntimePurpose;

} // namespace

// The purpose table: lanes, queue policies, budgets, time-outs and the
// watchdog limits each purpose fixes before its request starts.
class TestModelRuntimePolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Text that does not parse as a signed 64-bit integer after trimming gives the default of
    // 4000; a number that parses is held between 256 and 16000. So "100" is raised to 256 and
    // "20000" is cut to 16000, and neither falls back to 4000.
    void outputTokenSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << u""_s << 4000;
        // The ideographic space U+3000 counts as a blank too, so nothing is left after trimming.
        QTest::newRow("blanks and a line break") << u" \u3000\n"_s << 4000;
        QTest::newRow("letters") << u"4k"_s << 4000;
        QTest::newRow("inner blank") << u"30 00"_s << 4000;
        QTest::newRow("decimal fraction") << u"3000.5"_s << 4000;
        QTest::newRow("25 digits") << u"1234567890123456789012345"_s << 4000;
        // One more than the largest signed 64-bit value: parsing fails and the default applies,
        // while the largest value itself, in the last row, parses and is cut to the ceiling.
        QTest::newRow("just past 64 bits") << u"9223372036854775808"_s << 4000;
        QTest::newRow("a sign alone") << u"+"_s << 4000;
        QTest::newRow("full-width digits") << u"３０００"_s << 4000;
        QTest::newRow("leading plus") << u"+3000"_s << 3000;
        QTest::newRow("above the ceiling, with blanks") << u"  20000 "_s << 16000;
        QTest::newRow("below the floor") << u"100"_s << 256;
        QTest::newRow("negative") << u"-5"_s << 256;
        QTest::newRow("smallest 64-bit value") << u"-9223372036854775808"_s << 256;
        // Narrowed to int before the limits are applied, this value would become -1 and end at
        // 256. The expected 16000 requires clamping the 64-bit number first.
        QTest::newRow("largest 64-bit value") << u"9223372036854775807"_s << 16000;
    }
    void outputTokenSetting()
    {
        QFETCH(QString, setting);
        QFETCH(int, expected);
        QCOMPARE(effectiveMaxOutputTokens(setting), expected);
    }

    // The rows show four kinds of budget: router stays at 500 whatever the setting, longFormDraft
    // never falls below 8000, chapterDraftChunk is held between 1000 and 1200, and the others take
    // the setting up to a cap of their own, if they have one. For quickChat, 4000 becomes 900 but
    // 256 stays 256.
    void budgets_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<P>("purpose");
        QTest::addColumn<int>("budget");
        const QList<std::pair<P, int>> at4000{{P::router, 500},
                                              {P::quickChat, 900},
                                              {P::quickProposal, 1400},
                                              {P::chapterOutlineProposal, 2200},
                                              {P::longFormDraft, 8000},
                                              {P::chapterDraftChunk, 1200},
                                              {P::memoryDelta, 3000},
                                              {P::settingExtraction, 3500},
                                              {P::skillScaffoldReview, 2400},
                                              {P::skillGrowth, 2500},
                                              {P::researchWeb, 3200},
                                              {P::researchAnalysis, 3000},
                                              {P::researchOCR, 4000},
                                              {P::researchDigest, 4000},
                                              {P::defaultGeneration, 4000}};
        for (const auto &[purpose, budget] : at4000)
            QTest::addRow("4000 %s", qPrintable(rawValue(purpose))) << 4000 << purpose << budget;
        // Walks the enum itself, so a newly added purpose gets a row here without an edit and must
        // yield 256 unless it is named below. The list for 4000 has to be extended by hand.
        for (P purpose : allCases<P>()) {
            const int budget = purpose == P::longFormDraft       ? 8000
                               : purpose == P::chapterDraftChunk ? 1000
                               : purpose == P::router            ? 500
                                                                 : 256;
            QTest::addRow("256 %s", qPrintable(rawValue(purpose))) << 256 << purpose << budget;
        }
        // At the highest setting, the caps show that 4000 could not reach: researchOCR stops at
        // 6000, while longFormDraft and defaultGeneration pass 16000 through.
        QTest::newRow("16000 longFormDraft") << 16000 << P::longFormDraft << 16000;
        QTest::newRow("16000 chapterDraftChunk") << 16000 << P::chapterDraftChunk << 1200;
        QTest::newRow("16000 researchOCR") << 16000 << P::researchOCR << 6000;
        QTest::newRow("16000 defaultGeneration") << 16000 << P::defaultGeneration << 16000;
    }
    void budgets()
    {
        QFETCH(int, setting);
        QFETCH(P, purpose);
        QFETCH(int, budget);
        QCOMPARE(aiModelRuntimePolicy(purpose, setting).maxOutputTokens, budget);
    }

    // With a time-out, the hard limit equals it and the stall limit is 0.45 times it, held between
    // 30 and 180 seconds. Without one, both limits come from the purpose's own row. Background
    // priority is the foreground one plus 20, but no more than 100.
    void purposeTable_data()
    {
        QTest::addColumn<P>("purpose");
        QTest::addColumn<AIModelRuntimeLane>("lane");
        QTest::addColumn<AIModelRuntimeQueuePolicy>("policy");
        QTest::addColumn<bool>("background");
        QTest::addColumn<int>("foregroundPriority");
        QTest::addColumn<int>("backgroundPriority");
        QTest::addColumn<double>("timeout"); // 0: none
        QTest::addColumn<double>("stall");
        QTest::addColumn<double>("hard");
        const auto chat = AIModelRuntimeLane::chat;
        const auto retrieval = AIModelRuntimeLane::retrieval;
        const auto reject = AIModelRuntimeQueuePolicy::reject;
        const auto record = AIModelRuntimeQueuePolicy::recordOnly;
        // 0.45 × 25 is 11.25, raised to the floor of 30. The stall limit therefore lies above the
        // hard limit of 25, which is reached first.
        QTest::newRow("router") << P::router << chat << reject << false << 10 << 30 << 25.0 << 30.0 << 25.0;
        QTest::newRow("quickChat") << P::quickChat << chat << reject << false << 18 << 38 << 90.0 << 40.5 << 90.0;
        QTest::newRow("quickProposal") << P::quickProposal << chat << reject << false << 25 << 45 << 120.0 << 54.0
                                       << 120.0;
        QTest::newRow("chapterOutlineProposal")
            << P::chapterOutlineProposal << chat << reject << false << 25 << 45 << 95.0 << 42.75 << 95.0;
        // 0.45 × 600 would be 270, so the ceiling of 180 applies.
        QTest::newRow("longFormDraft") << P::longFormDraft << chat << reject << false << 45 << 65 << 600.0 << 180.0
                                       << 600.0;
        QTest::newRow("chapterDraftChunk")
            << P::chapterDraftChunk << chat << reject << false << 40 << 60 << 110.0 << 49.5 << 110.0;
        QTest::newRow("memoryDelta") << P::memoryDelta << chat << reject << false << 25 << 45 << 0.0 << 120.0 << 360.0;
        QTest::newRow("settingExtraction")
            << P::settingExtraction << chat << record << false << 50 << 70 << 0.0 << 120.0 << 360.0;
        QTest::newRow("skillScaffoldReview")
            << P::skillScaffoldReview << chat << record << false << 70 << 90 << 0.0 << 150.0 << 360.0;
        // 90 plus 20 would be 110; the background priority stops at 100.
        QTest::newRow("skillGrowth") << P::skillGrowth << chat << record << true << 90 << 100 << 0.0 << 150.0 << 600.0;
        QTest::newRow("researchWeb") << P::researchWeb << retrieval << record << false << 55 << 75 << 0.0 << 90.0
                                     << 360.0;
        QTest::newRow("researchAnalysis")
            << P::researchAnalysis << retrieval << record << false << 55 << 75 << 0.0 << 90.0 << 360.0;
        // OCR is a research purpose that runs in the chat lane.
        QTest::newRow("researchOCR") << P::researchOCR << chat << record << false << 65 << 85 << 0.0 << 90.0 << 360.0;
        QTest::newRow("researchDigest") << P::researchDigest << retrieval << record << true << 65 << 85 << 0.0 << 90.0
                                        << 360.0;
        QTest::newRow("defaultGeneration")
            << P::defaultGeneration << chat << reject << false << 35 << 55 << 0.0 << 120.0 << 360.0;
    }
    void purposeTable()
    {
        QFETCH(P, purpose);
        QFETCH(AIModelRuntimeLane, lane);
        QFETCH(AIModelRuntimeQueuePolicy, policy);
        QFETCH(bool, background);
        QFETCH(int, foregroundPriority);
        QFETCH(int, backgroundPriority);
        QFETCH(double, timeout);
        QFETCH(double, stall);
        QFETCH(double, hard);
        QCOMPARE(laneOf(purpose), lane);
        QCOMPARE(defaultQueuePolicy(purpose), policy);
        QCOMPARE(isBackgroundByDefault(purpose), background);
        QCOMPARE(defaultPriority(purpose, false), foregroundPriority);
        QCOMPARE(defaultPriority(purpose, true), backgroundPriority);
        const AIModelRuntimePolicy runtime = aiModelRuntimePolicy(purpose, 4000);
        QCOMPARE(runtime.purpose, purpose);
        // The column cannot hold an empty optional, so 0 stands for "no time-out" and is turned
        // into nullopt here.
        QCOMPARE(runtime.timeoutSeconds, timeout > 0 ? std::optional<double>(timeout) : std::nullopt);
        QVERIFY(!runtime.note.isEmpty());
        // As the scheduler records them: with the policy's own time-out.
        const AIModelRuntimeWatchdogLimits limits = watchdogLimits(purpose, runtime.timeoutSeconds);
        QCOMPARE(limits.stallSeconds, stall);
        QCOMPARE(limits.hardSeconds, hard);
    }

    // An explicit time-out replaces the limits of the purpose. 40 gives 18, raised to 30; 100
    // gives 45; 1000 gives 450, cut to 180.
    void explicitTimeoutsSetTheLimits_data()
    {
        QTest::addColumn<double>("timeout");
        QTest::addColumn<double>("stall");
        QTest::newRow("40: the stall floor") << 40.0 << 30.0;
        QTest::newRow("100") << 100.0 << 45.0;
        QTest::newRow("1000: the stall ceiling") << 1000.0 << 180.0;
    }
    void explicitTimeoutsSetTheLimits()
    {
        QFETCH(double, timeout);
        QFETCH(double, stall);
        // Whatever the purpose's own row says.
        for (P purpose : {P::memoryDelta, P::skillGrowth, P::router}) {
            // memoryDelta and skillGrowth have no time-out in their policy, so without the
            // argument their limits would be 120/360 and 150/600.
            const AIModelRuntimeWatchdogLimits limits = watchdogLimits(purpose, timeout);
            QCOMPARE(limits.stallSeconds, stall);
            QCOMPARE(limits.hardSeconds, timeout);
        }
    }

    void secondsAreWrittenWholeOrWithOneDecimal_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 95.0 << u"95"_s;
        QTest::newRow("two decimals") << 12.34 << u"12.3"_s;
        QTest::newRow("one decimal") << 12.5 << u"12.5"_s;
        // 0.0005 away from a whole number counts as whole, so the text is "1" and not "1.0".
        QTest::newRow("within 0.001 of one") << 0.9995 << u"1"_s;
        QTest::newRow("within 0.001 of thirty") << 29.9996 << u"30"_s;
        QTest::newRow("stall of a quick chat") << 40.5 << u"40.5"_s;
    }
    void secondsAreWrittenWholeOrWithOneDecimal()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatRuntimeSeconds(seconds), text);
    }

    void fixedTexts()
    {
        QCOMPARE(foregroundBusyMessage(true, u"  \n"_s), u"已有 AI 请求正在运行。"_s);
        QCOMPARE(foregroundBusyMessage(true, u" 生成提案 "_s), u"已有 AI 任务：生成提案。"_s);
        // When nothing is busy the message is empty, even though a title is given.
        QCOMPARE(foregroundBusyMessage(false, u"生成提案"_s), QString());
        QCOMPARE(laneBusyAdmissionReason(AIModelRuntimeLane::chat, AIModelRuntimeQueuePolicy::reject),
                 u"chat lane 已有前台请求；为避免上下文漂移，本轮已拒绝执行并记录。"_s);
        QCOMPARE(laneBusyAdmissionReason(AIModelRuntimeLane::retrieval, AIModelRuntimeQueuePolicy::recordOnly),
                 u"retrieval lane 已有请求运行；后台/资料类请求只记录队列，不在上下文可能变化后自动续跑。"_s);
        QCOMPARE(admissionOutcomeTexts(AIModelRuntimeRequestStatus::rejected),
                 std::pair(u"AI 任务已拒绝"_s, u"已有 AI 请求运行中，本轮已记录并拒绝"_s));
        QCOMPARE(admissionOutcomeTexts(AIModelRuntimeRequestStatus::queued),
                 std::pair(u"AI 任务已排队"_s, u"已有 AI 请求运行中，已记录本轮请求"_s));
        // The stall limit of a quick chat (40.5 s) reads as whole seconds.
        QCOMPARE(schedulerStallSentence(40.5), u"Scheduler：超过 40 秒未收到 heartbeat，标记为疑似停滞。"_s);
    }

    // Adding a sentence is idempotent. A blank reason is replaced by the sentence, another reason
    // is joined to it with a full-width semicolon, and a reason that already holds the sentence
    // comes back unchanged.
    void schedulerSentencesAreAddedOnce()
    {
        const QString sentence = schedulerRestartSentence();
        QCOMPARE(appendingSchedulerReason(u"  "_s, sentence), sentence);
        const QString once = appendingSchedulerReason(u"短问答直达"_s, sentence);
        QCOMPARE(once, u"短问答直达；"_s + sentence);
        QCOMPARE(appendingSchedulerReason(once, sentence), once);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The class with Q_OBJECT lives
// in this source file, which is why its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestModelRuntimePolicy)
#include "tst_model_runtime_policy.moc"
