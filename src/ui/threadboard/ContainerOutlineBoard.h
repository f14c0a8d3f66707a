#pragma once

// The Outliner: one table row per chapter card in fifteen fixed columns
// (the summary takes what is left), at least 1,480 wide so that a narrower
// window scrolls sideways. Only the rows on screen are painted: the label
// cells, the move buttons and the open button are drawn by the delegate and
// hit-tested by the board; each row's presentation is made when it is first
// painted, its sections looked up in an index made once per build preview.

#include <optional>

#include <QAbstractTableModel>
#include <QHash>
#include <QStyledItemDelegate>
#include <QWidget>

#include "ai/director/ChapterMemoryStatus.h"
#include "chapters/BoardRecords.h"
#include "chapters/OutlinerRows.h"
#include "ui/threadboard/ContainerSnapshotSafety.h"

class AppModel;
class ContainerCreateChapterFooter;
class ContainerEmptyState;
class ContainerOutlineBoard;
class QStackedWidget;
class QTableView;

class ContainerOutlineModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        orderColumn,
        titleColumn,
        openColumn,
        wordsColumn,
        statusColumn,
        compileColumn,
        povColumn,
        aiColumn,
        snapshotColumn,
        outlineColumn,
        handoffColumn,
        memoryColumn,
        nextStepColumn,
        updatedColumn,
        summaryColumn,
        columns
    };
    enum Role {
        cardIDRole = Qt::UserRole + 1,
        symbolRole,     // a label cell's symbol
        toneRole,       // a label cell's tint (int ToneColor)
        identifierRole, // "threadboard.outlinerRow.<id>", the open button's "threadboard.outlinerRow.open.<id>"
        labelCellRole,  // true for a label cell
    };

    explicit ContainerOutlineModel(QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ContainerOutlineModel)

    static int columnWidth(int column); // 0 for the summary
    static int fixedColumnsWidth();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setRows(const QList<ContainerCard> &cards, const ChapterMemoryStatusResolver &resolver,
                 const QHash<QString, ContainerChapterSnapshotSafety> &safety);
    // A new build preview: the book status and the next step of every row.
    void setSections(const QList<ManuscriptAssemblySection> &sections);
    const QList<ContainerCard> &cards() const { return m_cards; }
    const ContainerCard &card(int row) const { return m_cards[row]; }
    int rowOfID(const QString &id) const { return m_rowOfID.value(id, -1); }
    const OutlinerRowPresentation &presentation(int row) const;
    const ChapterMemoryStatus &memoryStatus(int row) const;
    // Rows whose presentation was made so far (only the painted ones).
    qsizetype presentationsMade() const { return m_presentations.size(); }

private:
    QList<ContainerCard> m_cards;
    QHash<QString, int> m_rowOfID;
    ChapterMemoryStatusResolver m_resolver;
    QHash<QString, ContainerChapterSnapshotSafety> m_safety;
    ManuscriptSectionIndex m_sections;
    mutable QHash<int, OutlinerRowPresentation> m_presentations;
    mutable QHash<int, ChapterMemoryStatus> m_memory;
};

class ContainerOutlineDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ContainerOutlineDelegate(ContainerOutlineBoard &board);
    Q_DISABLE_COPY_MOVE(ContainerOutlineDelegate)

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The buttons of a cell of the order and open columns.
    static QRect upButtonRect(const QRect &cell);
    static QRect downButtonRect(const QRect &cell);
    static QRect openButtonRect(const QRect &cell);

private:
    ContainerOutlineBoard &m_board;
};

class ContainerOutlineBoard final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int tableMinimumWidth = 1480;
    static constexpr int rowHeight = 34;

    ContainerOutlineBoard(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ContainerOutlineBoard)

    struct Inputs {
        QString containerURL;
        QList<ContainerCard> cards;    // the rows
        QList<ContainerCard> allCards; // the container's whole list (the moves' neighbours)
        QHash<QString, ContainerChapterSnapshotSafety> snapshotSafety;
        ChapterMemoryStatusResolver resolver;
        bool manuscript = false; // move controls and the create-chapter footer
        bool offersBackfill = false;
    };
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    void setSelectedCardID(const std::optional<QString> &id);
    const std::optional<QString> &selectedCardID() const { return m_selected; }
    bool isSelected(const ContainerCard &card) const { return m_selected && *m_selected == card.id; }
    bool canMove(const ContainerCard &card, bool down) const;

    QTableView *table() const { return m_table; }
    ContainerOutlineModel *outlineModel() const { return m_model; }
    ContainerEmptyState *emptyState() const { return m_empty; }
    ContainerCreateChapterFooter *footer() const { return m_footer; }
    // A cell's rectangle on the table's viewport; empty when the row is unknown.
    QRect cellRect(const QString &cardID, int column) const;

    // Opens the card's body file, returning to this container; nothing without one.
    void openChapter(const ContainerCard &card);

signals:
    void selectionChanged(const QString &cardID);
    void moveRequested(const ContainerCard &card, bool down);
    // Once, as the board's first frame is painted.
    void firstFramePainted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fitSummaryColumn();

    AppModel &m_app;
    Inputs m_inputs;
    // Each movable card's first place among the container's movable cards.
    QHash<QString, int> m_movableByID;
    QHash<QString, int> m_movableByPath;
    int m_movableCount = 0;
    std::optional<QString> m_selected;
    bool m_painted = false;
    QStackedWidget *m_stack = nullptr;
    QTableView *m_table = nullptr;
    ContainerOutlineModel *m_model = nullptr;
    ContainerEmptyState *m_empty = nullptr;
    ContainerCreateChapterFooter *m_footer = nullptr;
};
