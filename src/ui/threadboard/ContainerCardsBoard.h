#pragma once

// The Threadboard's cards: a grid of chapter cards (a list view in icon mode
// whose delegate paints each card, so only the cells on screen are drawn),
// the Binder Order move controls under the selected card of a manuscript
// folder, and the create-chapter footer.

#include <optional>

#include <QAbstractListModel>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>

#include "ai/director/ChapterMemoryStatus.h"
#include "chapters/BoardRecords.h"
#include "ui/threadboard/ContainerSnapshotSafety.h"

class AppModel;
class ContainerCreateChapterFooter;
class ContainerEmptyState;
class QListView;
class QStackedWidget;
class QToolButton;

// What a card shows besides its own fields, by the card rules.
namespace ThreadboardCardLines {
struct Line {
    QString text;
    QString icon;
    QColor tint;
    bool emphasized = false;
    bool operator==(const Line &) const = default;
};
// The status word in the header ("有正文" → "正文", "有细纲" → "细纲" in orange).
Line statusLabel(const ContainerCard &card);
// "细纲已备 · 交接已建 · <settled memory>".
QString progressLine(const ContainerCard &card, const ChapterMemoryStatus &memory);
QString nextActionTitle(const ContainerCard &card, const ChapterMemoryStatus &memory);
Line nextAction(const ContainerCard &card, const ChapterMemoryStatus &memory);
Line snapshotLine(const ContainerChapterSnapshotSafety &safety);
bool isSettledMemory(ChapterMemoryStatusKind kind);
} // namespace ThreadboardCardLines

// The cards in the order given; each card's memory status made when its
// cell is first drawn.
class ContainerCardsModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit ContainerCardsModel(QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ContainerCardsModel)

    enum Role { cardIDRole = Qt::UserRole + 1 };
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setCards(const QList<ContainerCard> &cards, const ChapterMemoryStatusResolver &resolver);
    // Another resolver for the same cards: their statuses are made again when drawn.
    void setResolver(const ChapterMemoryStatusResolver &resolver);
    const QList<ContainerCard> &cards() const { return m_cards; }
    const ContainerCard &card(int row) const { return m_cards[row]; }
    const ChapterMemoryStatus &memoryStatus(int row) const;
    int rowOfID(const QString &id) const;

private:
    QList<ContainerCard> m_cards;
    ChapterMemoryStatusResolver m_resolver;
    mutable QHash<int, ChapterMemoryStatus> m_memory;
    QHash<QString, int> m_rowOfID;
};

class ContainerCardsBoard;

class ContainerCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ContainerCardDelegate(ContainerCardsBoard &board);
    Q_DISABLE_COPY_MOVE(ContainerCardDelegate)

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where a cell's card and its open button lie.
    static QRect cardRect(const QRect &cell);
    static QRect openButtonRect(const QRect &cell);
    // Card pictures drawn so far (a repaint of unchanged cards draws none).
    int picturesDrawn() const { return m_picturesDrawn; }
    // A paint of the grid begins: the pictures it draws share one time
    // budget, the cards past it are drawn in the turns after.
    void beginPaint() const;
    // The time one paint spends drawing pictures at most, in nanoseconds
    // (its first picture is always drawn).
    void setPictureBudget(qint64 nanoseconds) { m_pictureBudgetNs = nanoseconds; }

private:
    // Everything a card's picture is drawn from.
    struct Face {
        QString title;
        ThreadboardCardLines::Line status;
        QString summary;
        QString words;
        QString updatedAt;
        QString progress;
        ThreadboardCardLines::Line nextAction;
        std::optional<ThreadboardCardLines::Line> snapshot; // the selected card's
        QString path;
        bool selected = false;
        bool focused = false;
        QSize size;
        QFont font;
        qint64 look = 0; // the palette's
        qreal pixelRatio = 1;
        bool operator==(const Face &) const = default;
    };
    struct Picture {
        Face face;
        QPixmap picture;
        quint64 lastUse = 0;
    };
    Face faceOf(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    const QPixmap &frameOf(const Face &face) const;
    static void paintFace(QPainter &painter, const QRect &cell, const Face &face, const QPixmap &frame);
    void dropLeastRecentPictures() const;
    void askForMorePaint() const;

    ContainerCardsBoard &m_board;
    mutable QHash<QString, Picture> m_pictures; // by card id
    mutable QHash<QString, QPixmap> m_frames;
    mutable quint64 m_useCount = 0;
    mutable int m_picturesDrawn = 0;
    qint64 m_pictureBudgetNs = 6'000'000;
    mutable QElapsedTimer m_paintClock; // since the current paint began
    mutable int m_drawnInPaint = 0;
    mutable bool m_morePaintAsked = false;
};

// Up and down in the Binder Order for one card.
class BinderOrderMoveControls final : public QWidget
{
    Q_OBJECT

public:
    explicit BinderOrderMoveControls(QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(BinderOrderMoveControls)

    // `cards`: the container's whole list, whatever the board shows.
    void setCard(const ContainerCard &card, const QList<ContainerCard> &cards, bool busy);
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }
    // Whether the card can move that way among the movable cards of `cards`.
    static bool canMove(const ContainerCard &card, const QList<ContainerCard> &cards, bool down);

signals:
    void moveRequested(bool down);

private:
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
};

class ContainerCardsBoard final : public QWidget
{
    Q_OBJECT

public:
    ContainerCardsBoard(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ContainerCardsBoard)

    struct Inputs {
        QString containerURL;
        QList<ContainerCard> cards;    // what the board shows
        QList<ContainerCard> allCards; // the container's whole list (the moves' neighbours)
        QHash<QString, ContainerChapterSnapshotSafety> snapshotSafety;
        ChapterMemoryStatusResolver resolver;
        bool manuscript = false; // move controls and the footer
        bool offersBackfill = false;
        std::optional<QString> focusedPath;
    };
    void setInputs(Inputs inputs);
    void setSelectedCardID(const std::optional<QString> &id);
    const std::optional<QString> &selectedCardID() const { return m_selected; }
    // The load's second step: only the cards on screen are drawn again.
    void setMemoryAndSnapshotSafety(const ChapterMemoryStatusResolver &resolver,
                                    QHash<QString, ContainerChapterSnapshotSafety> safety);
    // A Binder Order write is under way: the move buttons wait.
    void setMoveBusy(bool busy);

    ContainerChapterSnapshotSafety snapshotSafety(const ContainerCard &card) const;
    bool isFocused(const ContainerCard &card) const;
    bool isSelected(const ContainerCard &card) const;

    QListView *grid() const { return m_grid; }
    ContainerCardsModel *cardsModel() const { return m_model; }
    BinderOrderMoveControls *moveControls() const { return m_move; }
    ContainerCreateChapterFooter *footer() const { return m_footer; }
    // The cell of a card on the grid's viewport; empty when it has none.
    QRect cellRect(const QString &cardID) const;

    // The card's actions.
    void openPrimaryFile(const ContainerCard &card);
    void openFile(const QString &url);
    void reviewChapterWithAI(const ContainerCard &card);
    void requestRewriteProposal(const ContainerCard &card);
    // The context menu's entries for a card (tests read them).
    QList<QAction *> contextActions(const ContainerCard &card, QObject *parent);

signals:
    void selectionChanged(const QString &cardID);
    void moveRequested(const ContainerCard &card, bool down);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayoutGrid();
    void placeMoveControls();

    AppModel &m_app;
    Inputs m_inputs;
    std::optional<QString> m_selected;
    bool m_moveBusy = false;
    QStackedWidget *m_stack = nullptr;
    QListView *m_grid = nullptr;
    ContainerEmptyState *m_empty = nullptr;
    ContainerCardsModel *m_model = nullptr;
    BinderOrderMoveControls *m_move = nullptr;
    ContainerCreateChapterFooter *m_footer = nullptr;
};
