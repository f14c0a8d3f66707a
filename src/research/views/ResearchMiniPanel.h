#pragma once

#include <QStringList>

#include "ui/DesignComponents.h"

class AppModel;
class NORVELLEEmptyState;
class PublishedBase;
class QListView;
class QMenu;
class QModelIndex;
class QPushButton;
class QTimer;
class ResearchBoundaryStrip;
class ResearchListModel;
class NORVELLESectionHeader;
struct ResearchItem;

// "当前章资料", the research panel of the right panel: the cards that concern
// the open chapter (all of them, latest first), else the first six of the
// research list; the four boundary lines; "关联当前章" and "AI 理解" on the
// selected card; a menu on every card; the footnote that sends the writer to
// the library. It keeps nothing of its own: the list follows the library, the
// filter, the open chapter and the Story Bible, the highlight and the lines
// the selection, the AI button the runtime. The list is a list view as tall
// as its rows (the right panel scrolls), each card painted as a research row;
// a selection made in it, by mouse or by key, goes through selectResearchItem.
class ResearchMiniPanel final : public SurfaceFrame
{
    Q_OBJECT

public:
    explicit ResearchMiniPanel(AppModel &model, QWidget *parent = nullptr);
    ~ResearchMiniPanel() override;

    // The shown rows' card ids, in order.
    QStringList rowIDs() const;
    QString subtitle() const;
    QListView *list() const { return m_list; }
    ResearchListModel *listModel() const { return m_cards; }
    // The row of the card with this id; invalid without one.
    QModelIndex rowIndex(const QString &id) const;
    // A new context menu of the card's row ("打开资料详情", "关联当前章",
    // "删除资料"), parented to the list; null without such a row.
    QMenu *makeRowMenu(const QString &id);
    ResearchBoundaryStrip *boundaryStrip() const { return m_strip; }
    NORVELLEEmptyState *emptyState() const { return m_empty; }
    QPushButton *linkButton() const { return m_link; }
    QPushButton *analyzeButton() const { return m_analyze; }
    // How many times the list was chosen again.
    int rebuildCount() const { return m_rebuilds; }

private:
    void onResearchChanged(const PublishedBase *property);
    void rebuild();
    void refreshSelection();
    void refreshLines();
    void refreshAnalyzeButton();
    void onCurrentChanged(const QModelIndex &current);

    AppModel &m_model;
    QWidget *m_header = nullptr;
    ResearchBoundaryStrip *m_strip = nullptr;
    QListView *m_list = nullptr;
    ResearchListModel *m_cards = nullptr;
    NORVELLEEmptyState *m_empty = nullptr;
    QPushButton *m_link = nullptr;
    QPushButton *m_analyze = nullptr;
    QTimer *m_blockTimer = nullptr;
    QStringList m_order;
    int m_rebuilds = 0;
    bool m_syncing = false;
};
