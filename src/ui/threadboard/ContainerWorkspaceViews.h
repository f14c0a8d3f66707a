#pragma once

// A folder open as the container workspace, in place of the editor column:
// the header with the mode picker and the card count, the Storygraph focus
// banner, the board of the mode and the footer line. The cards are loaded
// on the pool (ChaptersTopic::containerCardsPreparation) and adopted on the
// main thread, then the snapshot safety is worked out on the pool; the
// load is keyed by the folder, the workspace revision and the snapshot
// revision, and a newer key drops the running load's result.

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QWidget>

#include "ai/director/ChapterMemoryStatus.h"
#include "app/TaskHandle.h"
#include "chapters/BoardRecords.h"
#include "ui/threadboard/ContainerSnapshotSafety.h"
#include "ui/threadboard/ThreadboardSupportViews.h"

class AppModel;
class ContainerCardsBoard;
class ContainerChapterInspector;
class ContainerOutlineBoard;
class ContainerInfoChip;
class ContainerLoadingState;
class MiddleElidedLabel;
class QBoxLayout;
class QButtonGroup;
class QLabel;
class QStackedWidget;
class QToolButton;
class StorygraphThreadboardFocusBanner;
class ThreadboardStatusStrip;
struct ContainerCardsPreparation;

class ContainerWorkspaceView final : public QWidget
{
    Q_OBJECT

public:
    ContainerWorkspaceView(AppModel &model, const QString &containerURL, QWidget *parent = nullptr);
    ~ContainerWorkspaceView() override;
    Q_DISABLE_COPY_MOVE(ContainerWorkspaceView)

    const QString &containerURL() const { return m_containerURL; }
    // Another folder in the same view: the old cards stay until its load is in.
    void setContainerURL(const QString &containerURL);

    // "<path>::<workspace revision>::<snapshot revision>".
    QString cardsLoadKey() const;
    bool isManuscriptContainer() const { return m_manuscript; }
    bool isLoadingCards() const { return m_loading; }
    // The load's second step (the snapshot safety) has not come back yet.
    bool isSnapshotSafetyPending() const { return m_safetyTask.isRunning(); }
    const QList<ContainerCard> &allCards() const { return m_allCards; }
    const QList<ContainerCard> &filteredCards() const { return m_filteredCards; }
    const QHash<QString, ContainerChapterSnapshotSafety> &snapshotSafetyByCardID() const { return m_safety; }
    qint64 projectSnapshotCount() const { return m_projectSnapshotCount; }
    const std::optional<QString> &selectedCardID() const { return m_selected; }
    void setSelectedCardID(const std::optional<QString> &id);
    // Card loads started so far (each a pool job).
    int cardLoadsStarted() const { return m_loadsStarted; }
    // Run by every pool job of this view before its work (tests hold it with a latch).
    void setPoolJobGate(std::function<void()> gate) { m_gate = std::move(gate); }

    QLabel *titleLabel() const;
    QLabel *subtitleLabel() const;
    ContainerInfoChip *headerChip() const { return m_chip; }
    QToolButton *modeButton(ContainerWorkspaceMode mode) const;
    StorygraphThreadboardFocusBanner *focusBanner() const { return m_banner; }
    ThreadboardStatusStrip *statusStrip() const { return m_statusStrip; }
    ContainerChapterFilterBar *filterBar() const { return m_filterBar; }
    ContainerCardsBoard *cardsBoard() const { return m_board; }
    // Made when the Outliner is first shown; null before.
    ContainerOutlineBoard *outlineBoard() const { return m_outline; }
    ContainerChapterInspector *chapterInspector() const { return m_inspector; }
    // The selected card among the filtered ones; none when it is hidden.
    std::optional<ContainerCard> selectedCard() const;
    // Outliner mode, a manuscript folder, a selected card and 760 or more wide.
    bool showsInspector() const;
    QWidget *loadingState() const;
    // The board shown for the mode now (cards, outline or scrivenings); none
    // while the loading state shows.
    QWidget *currentBoard() const;
    QLabel *wordCountLabel() const { return m_words; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *footerModeLabel() const { return m_footerMode; }

    // The board of a mode. The Outliner and the reading board plug in here.
    static QWidget *makeModeBoard(AppModel &model, ContainerWorkspaceMode mode, QWidget *parent);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void reloadIfKeyChanged();
    void startLoad();
    // The load's pool job (the card scan), adopted while `generation` holds.
    void startCardsJob(int generation);
    void adoptCards(ContainerCardsPreparation prepared, int generation, bool retried);
    void startSnapshotSafety(int generation);
    void placeCardsByTheWrittenOrder();
    void refreshHeader();
    void rederive();
    void refreshContent();
    void refreshStatusStrip();
    void refreshFooter();
    void ensureOutlinePage();
    void refreshOutline();
    void refreshInspector();
    void moveCard(const ContainerCard &card, bool down);

    AppModel &m_model;
    QString m_containerURL;
    bool m_manuscript = false;
    QString m_loadedKey;
    QString m_runningKey;
    int m_generation = 0;
    int m_loadsStarted = 0;
    // Painted since it was last shown; the load whose job waits for that frame (0: none).
    bool m_framed = false;
    int m_loadAfterFrame = 0;
    TaskHandle m_loadTask;
    TaskHandle m_safetyTask;
    std::function<void()> m_gate;

    QList<ContainerCard> m_allCards;
    QList<ContainerCard> m_focusedCards;
    QList<ContainerCard> m_filteredCards;
    QHash<QString, ContainerChapterSnapshotSafety> m_safety;
    qint64 m_projectSnapshotCount = 0;
    bool m_loading = false;
    bool m_offersBackfill = false;
    std::optional<QString> m_selected;
    ChapterMemoryStatusResolver m_resolver;

    QBoxLayout *m_headerBox = nullptr;
    QWidget *m_picker = nullptr;
    QLabel *m_statusIcon = nullptr;
    MiddleElidedLabel *m_title = nullptr;
    MiddleElidedLabel *m_subtitle = nullptr;
    QButtonGroup *m_modes = nullptr;
    ContainerInfoChip *m_chip = nullptr;
    ThreadboardStatusStrip *m_statusStrip = nullptr;
    StorygraphThreadboardFocusBanner *m_banner = nullptr;
    ContainerChapterFilterBar *m_filterBar = nullptr;
    QStackedWidget *m_content = nullptr;
    ContainerLoadingState *m_loadingState = nullptr;
    ContainerCardsBoard *m_board = nullptr;
    QWidget *m_outlinePage = nullptr;
    ContainerOutlineBoard *m_outline = nullptr;
    ContainerChapterInspector *m_inspector = nullptr;
    QHash<int, QWidget *> m_modeBoards;
    QLabel *m_words = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_footerMode = nullptr;
    QBoxLayout *m_footer = nullptr;
};
