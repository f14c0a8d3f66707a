/*
 * Turns a request's purpose into fixed numbers and texts: its lane, queue policy, priority, token
 * budget, time-out, watchdog limits and answer size. The writer's token setting goes through
 * `effectiveMaxOutputTokens` first, and its result is what `aiModelRuntimePolicy` expects; the
 * time-out found there can in turn feed `watchdogLimits`. When a stored record lacks keys,
 * `jsonDidDecode` derives the missing fields from the same tables, so a change to a table also
 * changes how such records read. The functions share no mutable state and depend only on their
 * arguments and the record they are called on.
 */
#include "ai/runtime/AIModelRuntimeRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QStringList>

#include "app/JsonWriter.h"
#include "app/TextUnits.h"

namespace {

using P = AIModelRuntimePurpose;

// Every purpose but defaultGeneration has its own case and there is no default label, so a
// compiler that checks enum switches can point out a newly added purpose. Until it gets a row, it
// takes the 35 after the switch.
int foregroundPriority(P purpose)
{
    switch (purpose) {
    case P::router:
        return 10;
    case P::quickChat:
        return 18;
    case P::quickProposal:
    case P::chapterOutlineProposal:
    case P::memoryDelta:
        return 25;
    case P::longFormDraft:
        return 45;
    case P::chapterDraftChunk:
        return 40;
    case P::settingExtraction:
        return 50;
    case P::skillScaffoldReview:
        return 70;
    case P::skillGrowth:
        return 90;
    case P::researchWeb:
    case P::researchAnalysis:
        return 55;
    case P::researchOCR:
    case P::researchDigest:
        return 65;
    case P::defaultGeneration:
        break;
    }
    return 35;
}

// Nullopt means the purpose has no time-out of its own; `watchdogLimits`, given that, uses its
// table instead of scaling. The default label covers such purposes, so a new one gets no time-out
// unless a row is added here.
std::optional<double> requestTimeout(P purpose)
{
    switch (purpose) {
    case P::router:
        return 25;
    case P::quickChat:
        return 90;
    case P::quickProposal:
        return 120;
    case P::chapterOutlineProposal:
        return 95;
    case P::longFormDraft:
        return 600;
    case P::chapterDraftChunk:
        return 110;
    default:
        return std::nullopt;
    }
}

QString policyNote(P purpose)
{
    switch (purpose) {
    case P::router:
        return QStringLiteral("短意图判断，失败后允许本地兜底。");
    case P::quickChat:
        return QStringLiteral("短问答直达，优先快速回答，不读取未授权正文。");
    case P::quickProposal:
        return QStringLiteral("短提案优先稳定返回，结果进入提案差异。");
    case P::chapterOutlineProposal:
        return QStringLiteral("章节细纲补全只读取轻量章纲上下文，先快速返回可审阅细纲。");
    case P::longFormDraft:
        return QStringLiteral("整章正文候选，允许更长输出窗口。");
    case P::chapterDraftChunk:
        return QStringLiteral("整章分段候选，以更短分段降低网关超时概率。");
    case P::memoryDelta:
        return QStringLiteral("结构化记忆增量，限制输出并保留提案确认。");
    case P::settingExtraction:
        return QStringLiteral("设定提取限制输出，避免一次写入过量 canon。");
    case P::skillScaffoldReview:
        return QStringLiteral("规则包脚手架检核只输出结构化建议。");
    case P::skillGrowth:
        return QStringLiteral("Skills 成长候选只提炼可复用规则。");
    case P::researchWeb:
        return QStringLiteral("网页检索摘要限制长度，来源保留在资料库。");
    case P::researchAnalysis:
        return QStringLiteral("资料理解输出摘要、标签和设定候选。");
    case P::researchOCR:
        return QStringLiteral("图片 OCR 允许较长文本，但仍受用户配置约束。");
    case P::researchDigest:
        return QStringLiteral("资料总汇精炼保留重点，不复制全文上下文。");
    case P::defaultGeneration:
        break;
    }
    return QStringLiteral("沿用用户配置的默认输出预算。");
}

// `a` is the writer's setting, already clamped to 256…16000. Most rows only lower it, so a setting
// of 256 stays 256 for quickChat while 4000 becomes 900. The exceptions are the router, which
// ignores the setting, and the two draft purposes, which also have a floor.
int outputBudget(P purpose, int a)
{
    switch (purpose) {
    case P::router:
        return 500;
    case P::quickChat:
        return std::min(a, 900);
    case P::quickProposal:
        return std::min(a, 1400);
    case P::chapterOutlineProposal:
        return std::min(a, 2200);
    case P::longFormDraft:
        // The floor lifts a small setting so that a whole chapter has room: 4000 becomes 8000,
        // while 12000 stays as it is.
        return std::min(std::max(a, 8000), 16000);
    case P::chapterDraftChunk:
        // The narrow range keeps segments near one size whatever the setting: 4000 gives 1200 and
        // 256 gives 1000.
        return std::clamp(a, 1000, 1200);
    case P::memoryDelta:
        return std::min(a, 3000);
    case P::settingExtraction:
        return std::min(a, 3500);
    case P::skillScaffoldReview:
        return std::min(a, 2400);
    case P::skillGrowth:
        return std::min(a, 2500);
    case P::researchWeb:
        return std::min(a, 3200);
    case P::researchAnalysis:
        return std::min(a, 3000);
    case P::researchOCR:
        return std::min(a, 6000);
    case P::researchDigest:
        return std::min(a, 4500);
    case P::defaultGeneration:
        break;
    }
    return a;
}

// A base-10 integer with an optional sign and digits only, within 64 bits.
std::optional<qint64> parseWholeNumber(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Catches both an empty text and a lone sign, which would otherwise come out of the loop as 0.
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number so that the smallest value fits too.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Only the ASCII digits pass; a space, a decimal point or a full-width digit makes the
        // whole text invalid rather than ending the number early.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, because signed overflow is undefined. Division truncates
        // toward zero, which for these negative values gives the smallest `value` that still fits.
        // With `value` at -922337203685477580, a digit 8 passes and reaches exactly the 64-bit
        // minimum, while a digit 9 is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart in 64 bits, so negating it would overflow.
        // 9223372036854775808 is therefore refused, while the same digits after a minus sign are
        // accepted.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

// Drops the fraction instead of rounding, so 40.5 reads as 40 in the scheduler sentences, whereas
// `formatRuntimeSeconds` would show 40.5.
QString wholeSeconds(double seconds)
{
    return QString::number(qint64(std::trunc(seconds)));
}

} // namespace

AIModelRuntimeLane laneOf(AIModelRuntimePurpose purpose)
{
    switch (purpose) {
    case P::researchWeb:
    case P::researchAnalysis:
    case P::researchDigest:
        return AIModelRuntimeLane::retrieval;
    default:
        return AIModelRuntimeLane::chat;
    }
}

QString laneDisplayName(AIModelRuntimeLane lane)
{
    switch (lane) {
    case AIModelRuntimeLane::retrieval:
        return QStringLiteral("检索通道");
    case AIModelRuntimeLane::chat:
        break;
    }
    return QStringLiteral("对话通道");
}

// The policy does not follow the lane: settingExtraction and researchOCR run in the chat lane and
// are still only recorded when it is busy. A purpose not listed here is rejected.
AIModelRuntimeQueuePolicy defaultQueuePolicy(AIModelRuntimePurpose purpose)
{
    switch (purpose) {
    case P::settingExtraction:
    case P::skillScaffoldReview:
    case P::skillGrowth:
    case P::researchWeb:
    case P::researchAnalysis:
    case P::researchOCR:
    case P::researchDigest:
        return AIModelRuntimeQueuePolicy::recordOnly;
    default:
        return AIModelRuntimeQueuePolicy::reject;
    }
}

bool isBackgroundByDefault(AIModelRuntimePurpose purpose)
{
    return purpose == P::skillGrowth || purpose == P::researchDigest;
}

// The cap matters for skillGrowth, whose 90 + 20 would be 110 and is recorded as 100;
// researchDigest gets 65 + 20 = 85.
int defaultPriority(AIModelRuntimePurpose purpose, bool isBackground)
{
    const int foreground = foregroundPriority(purpose);
    return isBackground ? std::min(foreground + 20, 100) : foreground;
}

AIModelRuntimeWatchdogLimits watchdogLimits(AIModelRuntimePurpose purpose, std::optional<double> timeoutSeconds)
{
    // A time-out replaces the purpose's pair entirely. 90 seconds gives a stall limit of 40.5 and
    // a hard limit of 90; 600 gives 270, cut to 180, and a hard limit of 600.
    if (timeoutSeconds)
        return {std::min(std::max(0.45 * *timeoutSeconds, 30.0), 180.0), *timeoutSeconds};
    switch (purpose) {
    case P::router:
    case P::quickChat:
        return {20, 45};
    case P::quickProposal:
    case P::chapterOutlineProposal:
    case P::chapterDraftChunk:
        return {60, 180};
    case P::longFormDraft:
        return {180, 900};
    case P::skillScaffoldReview:
        return {150, 360};
    case P::skillGrowth:
        return {150, 600};
    case P::researchWeb:
    case P::researchAnalysis:
    case P::researchOCR:
    case P::researchDigest:
        return {90, 360};
    case P::memoryDelta:
    case P::settingExtraction:
    case P::defaultGeneration:
        break;
    }
    return {120, 360};
}

int effectiveMaxOutputTokens(const QString &setting)
{
    const QString text = TextUnits::trimmed(setting);
    if (text.isEmpty())
        return 4000;
    const std::optional<qint64> value = parseWholeNumber(text);
    if (!value)
        return 4000;
    // The clamp runs in 64 bits before the cast, so a huge number cannot wrap in `int`. "20000"
    // gives 16000, and "0" or "-5" gives 256; only text that is no number, such as "12k", falls
    // back to 4000.
    return int(std::max<qint64>(std::min<qint64>(*value, 16000), 256));
}

AIModelRuntimePolicy aiModelRuntimePolicy(AIModelRuntimePurpose purpose, int effectiveTokens)
{
    // Filled by position, so the order must match the fields of `AIModelRuntimePolicy`. For
    // quickProposal with 4000 tokens this gives a budget of 1400 and a time-out of 120 seconds.
    return {purpose, outputBudget(purpose, effectiveTokens), requestTimeout(purpose), policyNote(purpose)};
}

// 8 MiB is 8,388,608 bytes, so the candidate bound leaves 611,392 bytes for what surrounds the
// text. Raising the review's limit means raising this bound too, or the transfer would stop before
// the review could give its own line.
qint64 maxAnswerBodyBytes(AIModelRuntimePurpose purpose)
{
    // A text that may become a review candidate: the review refuses one past
    // 8 MiB of UTF-8 (kMaxCandidateBytes) with its own line, the editor opens
    // 16 MiB; this leaves the candidate its envelope.
    constexpr qint64 candidate = 9'000'000;
    // A text kept in a store, a card or a field of its own, each cut or
    // refused far below this (the router's verdict, 20,000-character
    // summaries, 200,000-character memory deltas, the prompt box).
    constexpr qint64 record = 2'000'000;
    switch (purpose) {
    case P::router:
        return 1'000'000;
    case P::quickChat:
    case P::quickProposal:
    case P::chapterOutlineProposal:
    case P::longFormDraft:
    case P::chapterDraftChunk:
    case P::defaultGeneration:
        return candidate;
    case P::memoryDelta:
    case P::settingExtraction:
    case P::skillScaffoldReview:
    case P::skillGrowth:
    case P::researchWeb:
    case P::researchAnalysis:
    case P::researchOCR:
    case P::researchDigest:
        return record;
    }
    // Each enumerator returns inside the switch; this serves only a value outside the enum.
    return record;
}

// Never yields stalled or timedOut, since no status implies them. A record in either state must
// carry its health explicitly, or an admitted one would read back as running.
AIModelRuntimeHealthStatus defaultHealth(AIModelRuntimeRequestStatus status)
{
    using S = AIModelRuntimeRequestStatus;
    using H = AIModelRuntimeHealthStatus;
    switch (status) {
    case S::admitted:
        return H::running;
    case S::queued:
    case S::coolingDown:
        return H::waiting;
    case S::rejected:
        return H::blocked;
    case S::expired:
        return H::expired;
    case S::completed:
    case S::failed:
    case S::cancelled:
        break;
    }
    return H::finished;
}

// ---------------------------------------------------------------- records

QString AIModelRuntimeRequestRecord::displayTitle() const
{
    const QString trimmed = TextUnits::trimmed(title);
    return trimmed.isEmpty() ? rawValue(purpose) : trimmed;
}

QString AIModelRuntimeRequestRecord::summaryLine(const QString &currentModelName) const
{
    QStringList parts;
    // Seven parts are unconditional and six depend on the record, which makes 13 at most.
    parts.reserve(13);
    parts.append(rawValue(purpose));
    parts.append(QStringLiteral("lane ") + rawValue(lane));
    parts.append(isBackground ? QStringLiteral("后台") : QStringLiteral("前台"));
    parts.append(QStringLiteral("优先级 ") + QString::number(priority));
    // The policy is spelled out here because the shown form "record-only" differs from the stored
    // raw value "recordOnly".
    parts.append(QStringLiteral("策略 ") + (queuePolicy == AIModelRuntimeQueuePolicy::reject
                                                ? QStringLiteral("reject")
                                                : QStringLiteral("record-only")));
    parts.append(QStringLiteral("健康 ") + rawValue(healthStatus));
    parts.append(model.isEmpty() ? currentModelName : model);
    // For the plain numbers, zero stands for not set and the part is left out. `timeoutSeconds` is
    // optional instead, so its presence decides.
    if (maxOutputTokens > 0)
        parts.append(QString::number(maxOutputTokens) + QStringLiteral(" token 上限"));
    if (timeoutSeconds)
        parts.append(QStringLiteral("超时 ") + formatRuntimeSeconds(*timeoutSeconds) + QStringLiteral(" 秒"));
    if (heartbeatCount > 0)
        parts.append(QStringLiteral("heartbeat ") + QString::number(heartbeatCount));
    if (stallAfterSeconds > 0)
        parts.append(QStringLiteral("停滞阈值 ") + formatRuntimeSeconds(stallAfterSeconds) + QStringLiteral(" 秒"));
    if (hardTimeoutSeconds > 0)
        parts.append(QStringLiteral("硬超时 ") + formatRuntimeSeconds(hardTimeoutSeconds) + QStringLiteral(" 秒"));
    const QString trimmedReason = TextUnits::trimmed(reason);
    if (!trimmedReason.isEmpty())
        parts.append(trimmedReason);
    return parts.join(QStringLiteral(" · "));
}

// Looks at the JSON keys rather than at the field values, because a stored priority of 0 must be
// kept and cannot be told from the default. Each source field (purpose, isBackground, status,
// createdAt) has to be decoded before this runs: a researchDigest record marked as background with
// no priority key gets 85.
void AIModelRuntimeRequestRecord::jsonDidDecode(AIModelRuntimeRequestRecord &record, const QJsonObject &object)
{
    if (json::isAbsent(object, QLatin1StringView("title")))
        record.title = rawValue(record.purpose);
    if (json::isAbsent(object, QLatin1StringView("lane")))
        record.lane = laneOf(record.purpose);
    if (json::isAbsent(object, QLatin1StringView("priority")))
        record.priority = defaultPriority(record.purpose, record.isBackground);
    if (json::isAbsent(object, QLatin1StringView("healthStatus")))
        record.healthStatus = defaultHealth(record.status);
    // The field's initializer copied the creation time made when the record was constructed, not
    // the one read from the file, so it has to be copied again.
    if (json::isAbsent(object, QLatin1StringView("updatedAt")))
        record.updatedAt = record.createdAt;
}

bool AIModelRuntimeState::hasFutureLaneCooldown(double epoch) const
{
    // The comparison is strict: a cooldown ending exactly at `epoch` is over. An empty map gives
    // false, and the separate `cooldownUntilEpoch` is not consulted.
    return std::any_of(cooldownUntilEpochByLane.cbegin(), cooldownUntilEpochByLane.cend(),
                       [epoch](double until) { return until > epoch; });
}

// ---------------------------------------------------------------- texts

QString formatRuntimeSeconds(double seconds)
{
    const double rounded = std::round(seconds);
    // The tolerance hides floating-point residue: 89.9996 prints as 90, while 40.5 keeps its
    // decimal.
    if (std::abs(seconds - rounded) < 0.001)
        return QString::number(qint64(rounded));
    return QString::asprintf("%.1f", seconds);
}

double runtimeEpoch(const QDateTime &time)
{
    // Dividing by a floating-point 1000 keeps the milliseconds: 1500 ms becomes 1.5.
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

QString laneBusyAdmissionReason(AIModelRuntimeLane lane, AIModelRuntimeQueuePolicy policy)
{
    if (policy == AIModelRuntimeQueuePolicy::recordOnly)
        return rawValue(lane) +
               QStringLiteral(" lane 已有请求运行；后台/资料类请求只记录队列，不在上下文可能变化后自动续跑。");
    return rawValue(lane) + QStringLiteral(" lane 已有前台请求；为避免上下文漂移，本轮已拒绝执行并记录。");
}

std::pair<QString, QString> admissionOutcomeTexts(AIModelRuntimeRequestStatus status)
{
    // Only rejected is told apart; any other status, coolingDown included, gets the queued
    // wording.
    if (status == AIModelRuntimeRequestStatus::rejected)
        return {QStringLiteral("AI 任务已拒绝"), QStringLiteral("已有 AI 请求运行中，本轮已记录并拒绝")};
    return {QStringLiteral("AI 任务已排队"), QStringLiteral("已有 AI 请求运行中，已记录本轮请求")};
}

QString foregroundBusyMessage(bool isBusy, const QString &operationName)
{
    if (!isBusy)
        return {};
    const QString name = TextUnits::trimmed(operationName);
    if (name.isEmpty())
        return QStringLiteral("已有 AI 请求正在运行。");
    return QStringLiteral("已有 AI 任务：") + name + QStringLiteral("。");
}

// The limit is part of the text, and `appendingSchedulerReason` compares whole sentences. The same
// limit therefore adds its sentence once however often it is reported, while a different number of
// whole seconds adds another.
QString schedulerStallSentence(double stallSeconds)
{
    return QStringLiteral("Scheduler：超过 ") + wholeSeconds(stallSeconds) +
           QStringLiteral(" 秒未收到 heartbeat，标记为疑似停滞。");
}

QString schedulerHardTimeoutSentence(double hardSeconds)
{
    return QStringLiteral("Scheduler：模型请求超过硬超时 ") + wholeSeconds(hardSeconds) +
           QStringLiteral(" 秒，已释放前台通道；请重新发送。");
}

QString schedulerQueueExpirySentence()
{
    return QStringLiteral("Scheduler：队列记录已过期；为避免上下文漂移，不自动续跑。");
}

QString schedulerRestartSentence()
{
    return QStringLiteral("App 重启恢复：上次未完成的模型请求已取消，不自动续跑；请重新发送。");
}

QString appendingSchedulerReason(const QString &reason, const QString &sentence)
{
    // Must come before appending, so that repeated passes leave the reason unchanged instead of
    // growing it. The match is a plain substring search, so rewording a sentence means reasons
    // stored with the old wording no longer match.
    if (reason.contains(sentence))
        return reason;
    if (TextUnits::isBlank(reason))
        return sentence;
    return reason + QStringLiteral("；") + sentence;
}

// These pair with the NV_JSON_CODEC lines at the end of the header; a type added there needs its
// line here as well.
NV_JSON_CODEC_INSTANCE(AIModelRuntimeRequestRecord);
NV_JSON_CODEC_INSTANCE(AIModelRuntimeState);
