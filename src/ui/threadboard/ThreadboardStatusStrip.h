#pragma once

// "Threadboard 状态", above a manuscript container's board: the metric
// chips, the recommended next step, the order-difference block with its
// repair, the order-trust line and the book line. Its inputs are taken once
// per change (the workspace's load, the build preview, the reviews, the
// Binder Order and chapter commit stores as they stand then) and its values
// computed once from them (chapters/ThreadboardStatus.h); a repaint reads
// nothing. The changes of one turn are taken together in a later turn of
// their own (a load's or a move's adoption steps stay short), its first
// values too (a board's open stays short); reading the
// strip's values or widgets takes what is pending at once. The wide
// arrangement is one row of title, chips and next step; the compact one puts
// the chips in a scroll area of their own below.

#include <optional>

#include <QList>
#include <QWidget>

#include "ai/director/ChapterMemoryStatus.h"
#include "app/TaskHandle.h"
#include "chapters/BoardRecords.h"
#include "chapters/ThreadboardStatus.h"

class AppModel;
class MiddleElidedLabel;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

class ThreadboardStatusStrip final : public QWidget
{
    Q_OBJECT

public:
    explicit ThreadboardStatusStrip(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ThreadboardStatusStrip)

    // The workspace's cards, loading flag, memory statuses and snapshot count.
    void setInputs(const QList<ContainerCard> &cards, bool isLoading, const ChapterMemoryStatusResolver &resolver,
                   qint64 projectSnapshotCount);

    // The values and the widgets showing them, with what is pending taken first.
    const ThreadboardStatus &status();
    // How often the inputs were taken and the values computed.
    int computations();
    bool isWide() const { return m_wide; }
    QWidget *chipRow();
    QList<QLabel *> chipLabels();
    QWidget *nextActionControl();
    QPushButton *nextActionButton();
    QLabel *stableLabel();
    QWidget *orderDifferenceBlock();
    QLabel *orderDifferenceLabel();
    QPushButton *orderRepairButton();
    QLabel *orderTrustLabel();
    MiddleElidedLabel *bookPreviewLabel();
    QString nextActionHelp();

    // Carries out the recommendation (what the control's click does).
    void performNextAction();
    // Asks, then rebuilds the Binder Order by volume and chapter number off the main thread.
    void calibrateByChapterNumber();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Asks for a recompute in the next turns; one for all the changes until then.
    void scheduleRecompute();
    // The order's alignment worked out on the pool unless it is kept, then the recompute.
    void prepareAlignment();
    // The recompute asked for, now.
    void takePending();
    void ensureMemoryKinds();
    void recompute();
    void present();
    // The next step's control of the values shown, without taking what is pending.
    QWidget *shownNextActionControl() const;
    void arrange();

    AppModel &m_model;
    QList<ContainerCard> m_cards;
    bool m_loading = false;
    ChapterMemoryStatusResolver m_resolver;
    // The cards' memory kinds under m_resolver, worked out once for the same
    // cards and resolver (a new preview or review takes them as they are).
    std::optional<QList<ChapterMemoryStatusKind>> m_memoryKinds;
    qint64 m_snapshots = 0;
    ThreadboardStatus m_status;
    int m_computations = 0;
    bool m_recomputePending = false;
    TaskHandle m_alignmentTask;
    bool m_wide = true;

    QBoxLayout *m_firstRow = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_chips = nullptr;
    QHBoxLayout *m_chipBox = nullptr;
    QList<QLabel *> m_chipLabels;
    QScrollArea *m_chipScroll = nullptr;
    QPushButton *m_nextButton = nullptr;
    QLabel *m_stable = nullptr;
    QWidget *m_difference = nullptr;
    QLabel *m_differenceText = nullptr;
    QPushButton *m_repair = nullptr;
    QLabel *m_trust = nullptr;
    MiddleElidedLabel *m_book = nullptr;
};
