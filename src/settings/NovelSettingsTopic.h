#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "app/Published.h"
#include "settings/NovelSettingRecords.h"
#include "settings/StoryBibleHealth.h"

class AIModelRun;
class TaskCenterTopic;
class StoryBibleFollowUps;

// The book's setting items (the Story Bible): the store of
// .norvelle/settings/novel_settings.json and its loading, the editing draft
// and its selection, the batch of AI candidates and its confirmation, the AI
// setting extraction, and the texts that summarise the Story Bible for
// prompts and the panels. Main thread.
class NovelSettingsTopic final : public Topic
{
    Q_OBJECT

public:
    explicit NovelSettingsTopic(AppModel &model);
    ~NovelSettingsTopic() override;
    Q_DISABLE_COPY_MOVE(NovelSettingsTopic)

    // ---- The store and its loading (NovelSettingsTopic.cpp)

    QString novelSettingsFileURL() const;
    // Reads the vault's store unless its file is unchanged since the last load
    // or save (then only a stale selection is repaired). A missing file is the
    // empty store ("暂无小说设定"); a file that does not read or decode leaves
    // the empty store, clears the selection, keeps the draft and says
    // "设定读取失败：" with the reason; it is set aside by the next save.
    // Opening another vault drops the candidates waiting from the last one.
    void loadNovelSettings(bool announce);
    // Writes novelSettings ("小说设定已保存", with the name of an unreadable
    // file it set aside), then the follow-ups: the file tree, the Storygraph
    // sync and the automatic backup. On failure "设定保存失败：" + the reason,
    // novelSettingsSaveError set, the store in memory and the load signature
    // unchanged, no follow-ups. Writes nothing before the vault's store was
    // loaded. Inside a SaveBatch the write waits for the batch's end. True
    // when the store stands on disk (or waits for its batch).
    bool saveNovelSettings();
    void ensureNovelSettingSelection();
    // Picks the item to select and edit after a load: the preferred id, the
    // selected id, the draft's id (trimmed), else the selected kind's first
    // item, else the first stored item; the selected kind follows the item.
    void restoreNovelSettingSelection(const std::optional<QString> &preferredID);
    // For each id, the first stored item with it; ids without one are skipped.
    QList<NovelSettingItem> novelSettingItemsWithIDs(const QStringList &ids) const;
    // The items of `kind` in the Story Bible order.
    QList<NovelSettingItem> novelSettingItemsOfKind(NovelSettingKind kind) const;

    // One save round for one action of the writer: saves asked for while a
    // batch is open write once, with their follow-ups, when the outermost
    // batch closes.
    class SaveBatch
    {
    public:
        explicit SaveBatch(NovelSettingsTopic &topic);
        ~SaveBatch();
        Q_DISABLE_COPY_MOVE(SaveBatch)

    private:
        NovelSettingsTopic &m_topic;
    };

    // ---- Editing (StoryBibleEditing.cpp)

    // Saves unsaved edits first (also when `kind` is already selected), then
    // selects the kind and its first item, or a blank draft of it.
    void selectNovelSettingKind(NovelSettingKind kind);
    // Saves unsaved edits of another (or no) item first, then edits `item`.
    void selectNovelSetting(const NovelSettingItem &item);
    // Saves unsaved edits first, then adds an item of the selected kind with
    // its default title, selects it and saves.
    void addNovelSetting();
    // Stores the draft with the selected kind, its title trimmed (or the
    // kind's default title) and `updatedAt` now, then saves.
    void saveNovelSettingDraft();
    void deleteSelectedNovelSetting();
    // The draft differs from its stored item in any field but `updatedAt`;
    // for a draft without a stored item: whether it has content.
    bool hasUnsavedNovelSettingDraft() const;

    // ---- Merging and the AI candidates (StoryBibleCandidates.cpp)

    // Folds each item into the first stored item of `kind` whose title equals
    // its own without regard to case (mergeNovelSettingItem), or appends it;
    // selects the kind's first item (or a blank draft of it) and saves, once.
    // True when the store stands on disk (or waits for an enclosing batch).
    bool upsertNovelSettingItems(const QList<NovelSettingItem> &items, NovelSettingKind kind);
    // Replaces the waiting batch with `items` as candidates of `kind`.
    void stageNovelSettingCandidates(const QList<NovelSettingItem> &items, NovelSettingKind kind);
    // The extraction's checkpoint on its task and its workflow outcome.
    void recordNovelSettingCandidateOutcome(const QString &taskID, const QList<NovelSettingItem> &items,
                                            NovelSettingKind kind);
    QString pendingNovelSettingCandidatesLine(int limit) const;
    // Merges the whole batch into the Story Bible and saves; the batch is
    // cleared only once the save succeeded.
    void confirmPendingNovelSettingCandidates();
    void discardPendingNovelSettingCandidates();

    // ---- AI setting extraction (SettingExtraction.cpp)

    // Asks the model for candidates of the selected kind; returns at once.
    // Not the foreground run: Stop does not reach it. Its result belongs to
    // the vault it started in; a result for another is dropped.
    void extractNovelSettings();
    // Before another vault opens: the running extraction's task and request
    // are closed ("Vault 已切换，候选已丢弃") while their stores are in memory.
    void dropSettingExtractionBeforeVaultSwitch();
    // The task center's retry of an extraction task ("extractNovelSettings"):
    // the kind its payload names (when it names one) is selected, then the
    // extraction starts as the button starts it, with its own refusals.
    void registerRetryHandlers(TaskCenterTopic &center);

    // ---- Summary, health and trust texts (StoryBibleLines.cpp)

    QString genreGuardrailText() const;
    // "### 结构化 Story Bible 摘要": the guardrails, five item sections and
    // the health signals, at most `limit` lines each.
    QString storyBibleSummaryForPrompt(int limit) const;
    // The store as prompts take it: without the candidates still awaiting
    // confirmation (research material, outline excerpts: in a template's
    // vault its placeholders), which are no settings of the book.
    NovelSettingsStore novelSettingsForPrompts() const;
    QList<NORVELLEProjectHealthSignal> storyBibleHealthSignals() const;
    QString storyBibleGuardText() const;
    // "Story Bible / Codex：…": candidates, else the current chapter's items, else the total.
    QString storyBibleStatusLine() const;
    QList<NovelSettingKind> coveredNovelSettingKinds() const;
    // "Codex：已确认 N 条 · 分类覆盖 … · 冲突风险 …"
    QString storyBibleCodexSummaryLine() const;
    // The Codex line, the current chapter's line (while one is open) and the write boundary.
    QString storyBibleBoundaryLines() const;
    QString novelSettingKindCoverageLine(NovelSettingKind kind) const;
    QString novelSettingDraftTrustLine() const;
    // "Story Bible 门禁：…" over the waiting candidates' trust badges.
    QString storyBibleGateLine() const;

    NV_PUBLISHED(NovelSettingsStore, novelSettings);
    NV_PUBLISHED(NovelSettingKind, selectedNovelSettingKind, NovelSettingKind::characters);
    NV_PUBLISHED(std::optional<QString>, selectedNovelSettingID);
    NV_PUBLISHED(NovelSettingItem, novelSettingDraft);
    NV_PUBLISHED(QString, novelSettingsStatus, QStringLiteral("未加载小说设定"));
    NV_PUBLISHED(QList<NovelSettingItem>, pendingNovelSettingExtractions);
    NV_PUBLISHED(std::optional<NovelSettingKind>, pendingNovelSettingExtractionKind);

    // Plain working state: caches, signatures, counters and task handles.
    // Signature of the store file at the last load or save ("missing|<path>"
    // for no file, empty after a failed read).
    QString novelSettingsLoadSignature{};
    // The reason of the last failed save; empty once a save succeeded.
    QString novelSettingsSaveError{};
    // The refreshes after a save that belong to other subsystems; tests put in their own.
    std::shared_ptr<StoryBibleFollowUps> followUps;
    // The running extraction, if any.
    QPointer<AIModelRun> settingExtractionRun;
    // Tests shorten the extraction's model call time-out (seconds).
    std::optional<double> settingExtractionTimeoutOverride{};

private:
    friend class SaveBatch;
    bool writeNovelSettings();
    void runSaveFollowUps();
    // Counts over the stored items, kept while referenceCompletionDataRevision stands.
    struct Counts {
        int revision = -1;
        qsizetype items = 0;
        qsizetype coveredKinds = 0;
        qsizetype sourceMissing = 0;
        qsizetype conflictRisk = 0;
    };
    const Counts &storedCounts() const;

    // The vault whose store was read last (the one saves may write).
    QString m_loadedRoot;
    int m_saveBatchDepth = 0;
    bool m_saveDeferred = false;
    mutable Counts m_counts;
};

// The name the memory pipeline's projection uses for one save round.
using StoryBibleSaveBatch = NovelSettingsTopic::SaveBatch;
