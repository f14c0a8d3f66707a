#pragma once

// The column beside the Outliner for the selected chapter: its summary, a
// preview of the body, its metadata, how many snapshots protect the body
// file, its long-term memory with the trust boundary, its files, and the
// questions it hands to the assistant. It only reads. The preview and the
// snapshot list are loaded on the pool, keyed by the card's id, updatedAt
// and word count and the snapshot revision (an edit of the chapter or a new
// snapshot reloads them); a result is adopted only while the same card is
// shown.

#include <functional>
#include <optional>

#include <QList>
#include <QScrollArea>

#include "ai/director/ChapterMemoryStatus.h"
#include "app/TaskHandle.h"
#include "chapters/BoardRecords.h"
#include "vault/SnapshotRecords.h"

class AppModel;
class ContainerInfoChip;
class QLabel;
class QToolButton;

class ContainerChapterInspector final : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int inspectorWidth = 300;
    static constexpr int bodyPreviewLimit = 1200;

    ContainerChapterInspector(AppModel &model, QWidget *parent = nullptr);
    ~ContainerChapterInspector() override;
    Q_DISABLE_COPY_MOVE(ContainerChapterInspector)

    void setInspected(const QString &containerURL, const ContainerCard &card, const ChapterMemoryStatus &memory);
    const std::optional<ContainerCard> &card() const { return m_card; }
    // Run by every pool job of this view before its work (tests hold it with a latch).
    void setPoolJobGate(std::function<void()> gate) { m_gate = std::move(gate); }

    bool isLoadingDetails() const { return m_loading; }
    const QString &bodyPreview() const { return m_preview; }
    // Every snapshot of the body file, newest first.
    const QList<FileSnapshot> &snapshots() const { return m_snapshots; }
    int detailLoadsStarted() const { return m_loadsStarted; }

    // The trimmed body, whole up to the limit in graphemes, else cut with the note.
    static QString bodyPreviewText(const QString &body);
    // The metadata value: the trimmed field, or "未标注".
    static QString metadataDisplayValue(const QString &field);
    // Whether "补 Memory" is offered for the kind and the card.
    static bool offersMemoryLoop(ChapterMemoryStatusKind kind, const ContainerCard &card);
    static QString memoryLoopInstruction(const ContainerCard &card, const ChapterMemoryStatus &memory);
    static QString nextStepInstruction(const ContainerCard &card);

    void askAIAboutMemoryLoop();
    void askAIAboutNextStep();

    QLabel *titleLabel() const { return m_title; }
    ContainerInfoChip *statusChip() const { return m_statusChip; }
    ContainerInfoChip *wordsChip() const { return m_wordsChip; }
    QLabel *summaryLabel() const { return m_summary; }
    QLabel *previewLabel() const { return m_previewLabel; }
    QLabel *metadataValue(int row) const { return m_metadata.value(row); }
    ContainerInfoChip *snapshotCountChip() const { return m_countChip; }
    ContainerInfoChip *snapshotSourceChip() const { return m_sourceChip; }
    QLabel *snapshotLine() const { return m_snapshotLine; }
    ContainerInfoChip *memoryChip() const { return m_memoryChip; }
    QLabel *memoryDetail() const { return m_memoryDetail; }
    QLabel *boundaryLabel() const { return m_boundary; }
    QToolButton *memoryButton() const { return m_memoryButton; }
    // Rows 0 正文, 1 细纲, 2 交接记录: the open and pin buttons, or the "未生成" label.
    QToolButton *fileOpenButton(int row) const { return m_fileOpen.value(row); }
    QToolButton *filePinButton(int row) const { return m_filePin.value(row); }
    QLabel *fileMissingLabel(int row) const { return m_fileMissing.value(row); }
    QToolButton *askButton() const { return m_askButton; }

signals:
    void detailsLoaded();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Details;
    void refreshCardViews();
    void refreshDetailViews();
    void startDetailsLoad();
    void adoptDetails(Details details, int generation);
    bool openPrimaryFile();
    void prefill(const QString &request, const QString &instruction, const QString &status);
    QString fileOf(int row) const;

    AppModel &m_model;
    QString m_containerURL;
    std::optional<ContainerCard> m_card;
    ChapterMemoryStatus m_memory;
    QString m_loadedKey;
    QString m_preview;
    QList<FileSnapshot> m_snapshots;
    bool m_loading = false;
    int m_generation = 0;
    int m_loadsStarted = 0;
    TaskHandle m_task;
    std::function<void()> m_gate;

    QLabel *m_title = nullptr;
    ContainerInfoChip *m_statusChip = nullptr;
    ContainerInfoChip *m_wordsChip = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_previewLabel = nullptr;
    QList<QLabel *> m_metadata;
    ContainerInfoChip *m_countChip = nullptr;
    ContainerInfoChip *m_sourceChip = nullptr;
    QLabel *m_snapshotLine = nullptr;
    ContainerInfoChip *m_memoryChip = nullptr;
    QLabel *m_memoryDetail = nullptr;
    QLabel *m_boundary = nullptr;
    QToolButton *m_memoryButton = nullptr;
    QList<QToolButton *> m_fileOpen;
    QList<QToolButton *> m_filePin;
    QList<QLabel *> m_fileMissing;
    QToolButton *m_askButton = nullptr;
};
