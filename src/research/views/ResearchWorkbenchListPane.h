#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QStyledItemDelegate>
#include <QWidget>

#include "research/ResearchRecords.h"

class AppModel;
class PublishedBase;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class ResearchRow;
class ResearchTopic;
class SurfaceFrame;

// A research list, one row a card: the workbench's (the cards of
// `visibleResearchItems`) and the research panel's. It is given the list
// again and changes only what moved: the same cards in the same order keep
// their rows (the changed ones are drawn again), another order resets the
// rows.
class ResearchListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        CardIDRole = Qt::UserRole + 1,
        // "<prefix><id>", "researchWorkbench.row.<id>" by default
        IdentifierRole,
    };

    explicit ResearchListModel(QObject *parent = nullptr);
    explicit ResearchListModel(const QString &identifierPrefix, QObject *parent = nullptr);

    void setCards(const QList<ResearchItem> &cards);
    const QList<ResearchItem> &cards() const { return m_cards; }
    // The row of the card with this id; -1 without one.
    int rowOf(const QString &id) const;
    // How many times the rows were made again (a new order or other cards).
    int resetCount() const { return m_resets; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<ResearchItem> m_cards;
    QString m_identifierPrefix;
    int m_resets = 0;
};

// Draws each card of the list as a research row, through one row widget
// given each card in turn. A row gap leaves that much blank under each row
// (for a list without spacing, whose rows span its width).
class ResearchRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ResearchRowDelegate(QObject *parent = nullptr);
    ~ResearchRowDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setRowGap(int gap) { m_gap = gap; }
    // The row widget the cards are drawn with, holding the card last drawn
    // or measured; null before the first.
    const ResearchRow *row() const { return m_row; }

private:
    struct Measure {
        ResearchItem card;
        int width = 0;
        int height = 0;
    };
    ResearchRow *rowFor(const QModelIndex &index, int width) const;
    void placeLines() const;
    mutable ResearchRow *m_row = nullptr;
    // Each card's last height, while its card and the width stay: a list of
    // varied heights asks every row's height at each layout.
    mutable QHash<QString, Measure> m_measures;
    mutable SurfaceFrame *m_surface = nullptr;
    int m_gap = 0;
};

// The card of a list's new current row made the selected card
// (selectResearchItem, which saves a changed draft first). False when the
// library kept another card selected — the card is gone or the draft did not
// save — and the list is to show the selected card again once the view has
// finished its own move (it selects after announcing the new current row).
bool selectResearchCardOfRow(ResearchTopic &research, const QModelIndex &current);

// The first pane of the research workbench: filter, the three imports, the
// web page address, the status line, the web search, the two digests and the
// card list. It keeps no state of its own: every field is a published
// property of the research topic, every button one of its operations, and
// every outcome comes back through researchStatus. A selection made in the
// list, by mouse or by key, goes through selectResearchItem, so a changed
// draft is saved before another card is shown; a save that fails keeps the
// list on the card it was on.
class ResearchWorkbenchListPane final : public QWidget
{
    Q_OBJECT

public:
    explicit ResearchWorkbenchListPane(AppModel &model, QWidget *parent = nullptr);
    ~ResearchWorkbenchListPane() override;

    QListView *list() const { return m_list; }
    ResearchListModel *listModel() const { return m_cards; }
    QLineEdit *filterField() const { return m_filter; }
    QLineEdit *urlField() const { return m_url; }
    QPushButton *fetchButton() const { return m_fetch; }
    QLineEdit *queryField() const { return m_query; }
    QPushButton *searchButton() const { return m_search; }
    QPushButton *digestButton() const { return m_digest; }
    QPushButton *aiDigestButton() const { return m_aiDigest; }
    QList<QPushButton *> importButtons() const { return m_imports; }
    // The status line's indicator: "progress" while work runs, else its symbol.
    QString statusIndicator() const;
    QLabel *statusText() const { return m_statusText; }
    // A new context menu of the card's row ("选中资料", "关联当前章", "删除资料"); null without such a row.
    QMenu *makeRowMenu(const QString &id, QWidget *parent);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onResearchChanged(const PublishedBase *property);
    void refreshCards();
    void refreshSelection();
    void refreshButtons();
    void refreshStatus();
    void refreshVariants();
    void onCurrentChanged(const QModelIndex &current);

    AppModel &m_model;
    QLineEdit *m_filter = nullptr;
    QWidget *m_importsRow = nullptr;
    QList<QPushButton *> m_imports;
    QWidget *m_urlRow = nullptr;
    QLineEdit *m_url = nullptr;
    QPushButton *m_fetch = nullptr;
    SurfaceFrame *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_statusSymbol = nullptr;
    QLabel *m_statusText = nullptr;
    QWidget *m_searchRow = nullptr;
    QLineEdit *m_query = nullptr;
    QPushButton *m_search = nullptr;
    QPushButton *m_digest = nullptr;
    QPushButton *m_aiDigest = nullptr;
    QListView *m_list = nullptr;
    ResearchListModel *m_cards = nullptr;
    QTimer *m_blockTimer = nullptr;
    bool m_wordImports = true;
    bool m_inlineURL = true;
    bool m_inlineSearch = true;
    bool m_syncing = false;
};
