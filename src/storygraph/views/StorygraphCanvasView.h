#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QMap>
#include <QWidget>

#include "storygraph/StorygraphRecords.h"
#include "storygraph/StorygraphWorkspaceCharacterLayout.h"
#include "storygraph/StorygraphWorkspaceLayout.h"

class QLabel;
class CharacterRelationLabel;
class CharacterRelationNameNode;
class StorygraphBoardLines;
class StorygraphBoardView;
class StorygraphBoardTexts;
class StorygraphNodeCard;
class StorygraphTopic;
class SurfaceFrame;
class QGraphicsProxyWidget;
struct StorygraphWorkspaceFrame;

// What a board does with a click, the open button and a dropped card; the
// workspace hands them in.
struct StorygraphBoardActions {
    std::function<void(const StorygraphNode &)> select; // select without a view switch
    std::function<void(const StorygraphNode &)> open;   // open the node's source
    std::function<void(const QString &, StorygraphCanvasPoint)> commit;
    // The positions in force now (after a commit, the one just stored).
    std::function<QMap<QString, StorygraphCanvasPoint>()> positions;
};

// The position commit of both boards: the node's entry of nodePositions set,
// then the view state saved. A failed save keeps the point in memory.
void commitStorygraphNodePosition(StorygraphTopic &topic, const QString &nodeID, StorygraphCanvasPoint point);
// The actions of a board on `topic`, with `select` the workspace's focus.
StorygraphBoardActions storygraphBoardActions(StorygraphTopic &topic,
                                              std::function<void(const StorygraphNode &)> select);

// The plot and hooks board (`storygraphCanvas`): the capped nodes as cards
// on a board of 1800 points by at least 1180, their lines beneath, scaled by
// the zoom, and the read-only notice over the bottom-leading corner.
class StorygraphCanvasView final : public QWidget
{
    Q_OBJECT

public:
    explicit StorygraphCanvasView(StorygraphBoardActions actions, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(StorygraphCanvasView)

    // A new frame: cards are kept by node id, moved or rebuilt only when
    // their point or content changed.
    void setFrame(const StorygraphWorkspaceFrame &frame, const QMap<QString, StorygraphCanvasPoint> &positions);
    void setBoard(const StorygraphCanvasBoard &board);
    void setZoom(double zoom);
    // The cards take their laid-out texts from `texts` (the workspace's, kept
    // while it is shown) instead of laying each out again.
    void shareBoardTexts(std::shared_ptr<StorygraphBoardTexts> texts) { m_boardTexts = std::move(texts); }

    StorygraphBoardView *boardView() const { return m_view; }
    const StorygraphCanvasBoard &board() const { return m_board; }
    StorygraphNodeCard *card(const QString &nodeID) const { return m_cards.value(nodeID); }
    StorygraphBoardLines *lines() const { return m_lines; }
    QString noticeText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyLines();
    void placeNotice();
    void committed(const QString &nodeID, StorygraphCanvasPoint point);

    StorygraphBoardActions m_actions;
    StorygraphBoardView *m_view = nullptr;
    StorygraphBoardLines *m_lines = nullptr;
    SurfaceFrame *m_notice = nullptr;
    QLabel *m_noticeLabel = nullptr;
    StorygraphCanvasBoard m_board;
    QHash<QString, StorygraphNodeCard *> m_cards;
    std::shared_ptr<StorygraphBoardTexts> m_boardTexts;
    bool m_cardsShown = false;
};

// The character relation graph (`characterRelationGraph`): the header with
// the counts, the board of names, arrows and labels, and under it the footnote.
class CharacterRelationGraphView final : public QWidget
{
    Q_OBJECT

public:
    explicit CharacterRelationGraphView(StorygraphBoardActions actions, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(CharacterRelationGraphView)

    void setFrame(const StorygraphWorkspaceFrame &frame, const QMap<QString, StorygraphCanvasPoint> &positions);
    void setBoard(const StorygraphCharacterBoard &board);
    void setZoom(double zoom);
    // The names take their layouts from `texts` (the workspace's, kept while
    // it is shown) instead of laying each out again.
    void shareBoardTexts(std::shared_ptr<StorygraphBoardTexts> texts) { m_boardTexts = std::move(texts); }

    StorygraphBoardView *boardView() const { return m_view; }
    const StorygraphCharacterBoard &board() const { return m_board; }
    CharacterRelationNameNode *name(const QString &nodeID) const { return m_names.value(nodeID); }
    QList<CharacterRelationLabel *> labels() const;
    StorygraphBoardLines *lines() const { return m_lines; }
    QString countText() const;
    QString footnoteText() const;
    bool isEmptyStateShown() const;
    QGraphicsProxyWidget *emptyState() const { return m_emptyState; }

private:
    void applyLines();
    void committed(const QString &nodeID, StorygraphCanvasPoint point);
    void rebuild();

    StorygraphBoardActions m_actions;
    StorygraphBoardView *m_view = nullptr;
    StorygraphBoardLines *m_lines = nullptr;
    QLabel *m_count = nullptr;
    SurfaceFrame *m_footnote = nullptr;
    QLabel *m_footnoteLabel = nullptr;
    QGraphicsProxyWidget *m_emptyState = nullptr;
    StorygraphCharacterBoard m_board;
    QHash<QString, CharacterRelationNameNode *> m_names;
    QHash<QString, CharacterRelationLabel *> m_labels;
    // The frame's lists, kept to lay the board out again after a commit.
    StorygraphCharacterLayoutInput m_input;
    QSet<QString> m_focusedIDs;
    QString m_selectedID;
    qsizetype m_people = 0;
    qsizetype m_relations = 0;
    std::shared_ptr<StorygraphBoardTexts> m_boardTexts;
    bool m_namesShown = false;
};
