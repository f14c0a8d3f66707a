#pragma once

#include <memory>

#include <QList>

#include "storygraph/views/StorygraphWorkspaceContent.h"

class NORVELLEStatCard;
class QAbstractButton;
class QGridLayout;
class QLabel;
class QVBoxLayout;
class SurfaceFrame;

// The overview of the Storygraph workspace: the graph's totals, six cards
// (chapters, people, plot lines, hooks, timeline, world) that switch to their
// views, the first eight AI-usable signals that jump to their node's source,
// and the projection's status row. Read-only; rebuilt when the graph's index
// or the project snapshot changes, not on a keystroke.
class StorygraphOverviewDashboard final : public StorygraphWorkspaceContent
{
    Q_OBJECT

public:
    StorygraphOverviewDashboard(StorygraphWorkspaceView &shell, QWidget *parent = nullptr);

    void showFrame(const StorygraphWorkspaceFrame &frame) override;

    QString totalsText() const;
    QList<NORVELLEStatCard *> cards() const { return m_cards; }
    // The signal panel, absent (null) without signals.
    QWidget *signalPanel() const { return m_signalPanel; }
    QString signalCountText() const;
    QList<QAbstractButton *> signalRows() const { return m_signalRows; }
    QStringList statusRowTexts() const;

    // A card's action: the view kind, saved.
    void openStorygraphViewFromOverview(StorygraphViewKind kind);
    // A signal row's action: the source of the first node of its id, if any.
    void openStorygraphSignalSource(const StorygraphSignal &signal);

private:
    void rebuild();
    void refreshStatusRow();

    std::shared_ptr<const StorygraphWorkspaceIndex> m_index;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_totals = nullptr;
    QWidget *m_cardPanel = nullptr;
    QList<NORVELLEStatCard *> m_cards;
    QWidget *m_signalPanel = nullptr;
    QLabel *m_signalCount = nullptr;
    QList<QAbstractButton *> m_signalRows;
    QLabel *m_seeds = nullptr;
    QLabel *m_proposal = nullptr;
};
