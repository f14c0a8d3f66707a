// The JSON forms of a proposal and what it is made of, read back as written:
// every nested record and optional present, or every optional left out.

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "ai/review/AIReviewRecords.h"
#include "app/JsonWriter.h"

using namespace Qt::StringLiterals;

namespace {

// One constant time for all the records, so no output depends on the clock.
const QString kStamp = u"2026-01-05 09:30"_s;

// Fills the optional deep review summary too. The second issue has an empty detail, which must
// come back as an empty string.
ChapterCandidateGateReport fullGateReport()
{
    ChapterCandidateGateReport report;
    report.passed = false;
    report.repairedOnce = true;
    report.summary = u"自动验收未通过。"_s;
    report.issues = {ChapterCandidateGateIssue{u"I1"_s, u"fail"_s, u"字数"_s, u"不足 3000 字。"_s},
                     ChapterCandidateGateIssue{u"I2"_s, u"warn"_s, u"验收门"_s, u""_s}};
    report.repairInstructions = u"字数：补足场景。"_s;
    // JSON held inside a string. Its quotes have to be escaped on writing and restored on reading,
    // and it must not turn into a nested object.
    report.rawValidatorOutput = u"{\"passed\": false}"_s;
    report.logicDeepReviewSummary = u"七项逻辑深审：时间线一致。"_s;
    report.checkedAt = kStamp;
    return report;
}

// Sets all six optional fields that the bare session in roundTrip_data leaves out, so the two rows
// cover both forms of the record.
AIEditingSession fullSession()
{
    AIEditingSession session;
    session.id = u"E1"_s;
    session.kind = AIEditingSessionKind::selectionRewrite;
    session.status = AIEditingSessionStatus::applied;
    session.workflowRunID = u"W1"_s;
    session.artifactID = u"A1"_s;
    session.storyRuntimeContractID = u"C1"_s;
    session.chapterCommitID = u"M1"_s;
    session.sourceAction = u"选区改写"_s;
    session.targetKind = AIEditingTargetKind::currentSelection;
    session.targetFilePath = u"01_正文卷/第3章.md"_s;
    session.sourceFilePath = u"01_正文卷/第3章.md"_s;
    // Different letters for the hash and the checksum, so a mix-up of the two fields would break
    // the equality check.
    session.baseDocumentHash = QString(64, u'a');
    session.baseTextChecksum = QString(64, u'b');
    session.selectedVariantID = u"V1"_s;
    session.appliedVariantID = u"V1"_s;
    session.variantCount = 2;
    session.writeBoundary = u"只改选区"_s;
    session.rollbackPolicy = u"可回滚"_s;
    session.backupPath = u".norvelle/backups/第3章.md"_s;
    session.validationSummary = u"通过"_s;
    session.createdAt = kStamp;
    session.updatedAt = kStamp;
    return session;
}

// Nests a selection, a gate report, a quality report and a session in one store, so a single row
// covers reading and writing them at depth. The second variant has no text, which is a valid value
// and not the same as being left out.
AIGenerationReviewStore fullReview()
{
    AIGenerationReviewStore review;
    review.sourceAction = u"选区改写"_s;
    review.baseText = u"甲\n\n乙"_s;
    review.variants = {AIGeneratedVariant{u"V1"_s, u"原始生成"_s, u"甲\n\n丙"_s, u"选区改写"_s, kStamp},
                       AIGeneratedVariant{u"V2"_s, u"轻整理版"_s, u""_s, u"选区改写"_s, kStamp}};
    review.selectedVariantID = u"V1"_s;
    review.selectedParagraphIndexes = {0, 1};
    EditorSelectionSnapshot selection;
    selection.relativePath = u"01_正文卷/第3章.md"_s;
    selection.documentKind = u"章节稿"_s;
    // Location and length count UTF-16 units: the emoji below is one character but a surrogate
    // pair, hence a length of 2. It also takes a character outside the basic plane through the
    // JSON.
    selection.location = 12;
    selection.length = 2;
    selection.startLine = 3;
    selection.endLine = 3;
    selection.text = u"😀"_s;
    selection.beforeContext = u"前"_s;
    selection.afterContext = u"后"_s;
    selection.documentHash = QString(64, u'c');
    selection.createdAt = kStamp;
    review.selectionTarget = selection;
    review.targetKind = AIEditingTargetKind::currentSelection;
    review.targetFilePath = u"01_正文卷/第3章.md"_s;
    review.sourceFilePath = u"01_正文卷/第3章.md"_s;
    review.baseDocumentHash = QString(64, u'c');
    review.status = AIEditingSessionStatus::applied;
    review.appliedVariantID = u"V1"_s;
    review.appliedAt = kStamp;
    review.backupPath = u".norvelle/backups/第3章.md"_s;
    review.chapterGateReport = fullGateReport();
    DeAIQualityReport quality;
    quality.beforeScore = 70;
    quality.afterScore = 85;
    quality.delta = 15;
    quality.summary = u"去AI化后更自然"_s;
    // The issue holds a list of its own, so lists inside records inside a list are covered as
    // well.
    quality.topIssuesBefore = {DeAIIssueReport{u"D1"_s, u"cliche"_s, u"套话"_s, 3, 9, {u"不禁"_s}, u"删去"_s}};
    quality.riskNotes = {u"注意人称"_s};
    quality.checkedAt = kStamp;
    review.deAIQualityReport = quality;
    review.editingSession = fullSession();
    review.storyRuntimeContractID = u"C1"_s;
    review.chapterCommitID = u"M1"_s;
    review.createdAt = kStamp;
    return review;
}

// A template because the review, the session, the gate report and the diff row all go through the
// same writer.
template <typename T>
QByteArray writtenBytes(const T &value)
{
    return json::toJsonBytes(value).value();
}

} // namespace

class TestReviewRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Written, read back equal, written again to the same bytes.
    void roundTrip_data()
    {
        // The reading and writing happen while the rows are built, since the records have
        // different types. Rows then carry plain bytes, which one test body can compare for them
        // all.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("again");
        QTest::addColumn<QStringList>("absent"); // top-level keys left out

        // A generic lambda, so the record type is taken from the argument. A failed check inside
        // it returns from the lambda alone: that row is not added, and the remaining ones are
        // still built.
        const auto row = [](const char *name, const auto &value, const QStringList &absent) {
            using T = std::decay_t<decltype(value)>;
            const QByteArray bytes = writtenBytes(value);
            const Result<T> read = json::fromJsonBytes<T>(bytes);
            // The conditional asks for the error only when reading failed; a successful result has
            // none to give.
            QVERIFY2(read, qPrintable(read ? QString() : read.error().message));
            // Equality catches a field lost between writing and reading, which comparing bytes
            // would not: a field never written is equally absent from both outputs.
            QVERIFY(*read == value);
            QTest::newRow(name) << bytes << writtenBytes(*read) << absent;
        };
        row("full review", fullReview(), {});
        AIGenerationReviewStore empty;
        empty.createdAt = kStamp;
        // The nine keys whose optionals are unset. They must be left out altogether, not written
        // as null or as an empty string.
        row("empty review", empty,
            {u"selectionTarget"_s, u"appliedVariantID"_s, u"appliedAt"_s, u"backupPath"_s, u"chapterGateReport"_s,
             u"deAIQualityReport"_s, u"editingSession"_s, u"storyRuntimeContractID"_s, u"chapterCommitID"_s});
        row("editing session", fullSession(), {});
        AIEditingSession bare;
        bare.id = u"E2"_s;
        bare.kind = AIEditingSessionKind::memoryDelta;
        row("bare editing session", bare,
            {u"workflowRunID"_s, u"artifactID"_s, u"storyRuntimeContractID"_s, u"chapterCommitID"_s,
             u"appliedVariantID"_s, u"backupPath"_s});
        row("gate report", fullGateReport(), {});
        ChapterCandidateGateReport plain = fullGateReport();
        // Only the optional summary is expected to vanish from the JSON. The emptied issue list is
        // not named as absent, as an empty list is still a value.
        plain.logicDeepReviewSummary.reset();
        plain.issues.clear();
        row("gate report without deep review", plain, {u"logicDeepReviewSummary"_s});
        row("changed row", AIParagraphDiffRow{u"R1"_s, AIParagraphDiffKind::changed, 1, 2, u"乙"_s, u"丙"_s}, {});
        // An added paragraph has no left side. Its right index is 0, a real position, so reading
        // must keep zero apart from no index.
        row("added row", AIParagraphDiffRow{u"R2"_s, AIParagraphDiffKind::added, std::nullopt, 0, QString(), u"丙"_s},
            {u"leftParagraphIndex"_s});
    }
    void roundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, again);
        QFETCH(QStringList, absent);
        QCOMPARE(again, bytes);
        // Parsed with Qt's own reader and looked up at the top level, so absent keys are not
        // searched for inside nested records.
        const QJsonObject written = QJsonDocument::fromJson(bytes).object();
        for (const QString &key : absent)
            QVERIFY2(!written.contains(key), qPrintable(key));
    }

    // Enumerations are written as their raw values.
    void rawValuesWritten()
    {
        const QJsonObject review = QJsonDocument::fromJson(writtenBytes(fullReview())).object();
        // The raw values do not follow one style: this one is the Chinese label, while targetKind
        // is written as its identifier.
        QCOMPARE(review.value(u"editingSession"_s).toObject().value(u"kind"_s), QJsonValue(u"选区改写"_s));
        QCOMPARE(review.value(u"targetKind"_s), QJsonValue(u"currentSelection"_s));
        AIEditingSession memory = fullSession();
        memory.kind = AIEditingSessionKind::memoryDelta;
        // The stored value has a space and capitals, unlike the enumerator memoryDelta.
        QCOMPARE(QJsonDocument::fromJson(writtenBytes(memory)).object().value(u"kind"_s),
                 QJsonValue(u"Memory Delta"_s));
        // The mirror of the added row: a left index of 0 and no right one.
        const QJsonObject row =
            QJsonDocument::fromJson(writtenBytes(AIParagraphDiffRow{u"R"_s, AIParagraphDiffKind::removed, 0,
                                                                    std::nullopt, u"乙"_s, QString()}))
                .object();
        QCOMPARE(row.value(u"kind"_s), QJsonValue(u"删除段落"_s));
    }
};

QTEST_GUILESS_MAIN(TestReviewRecords)
#include "tst_review_records.moc"
