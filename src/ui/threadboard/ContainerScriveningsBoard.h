#pragma once

#include <functional>

#include <QHash>
#include <QSet>
#include <QWidget>

#include "app/TaskHandle.h"
#include "chapters/BoardRecords.h"

class AppModel;
class LazySectionColumn;
class QStackedWidget;

// "连读": the chapters of a container one below the other, each with its
// title, its word count and its text, a preview cut at `previewCharacterLimit`
// characters until the writer expands it. Sections are built only near the
// viewport; each reads its chapter's text on the pool when first shown and
// adopts it by its cache key (card id and `updatedAt`). The board writes
// nothing; a click on a title opens the chapter with this container to
// return to.
class ContainerScriveningsBoard final : public QWidget
{
    Q_OBJECT

public:
    ContainerScriveningsBoard(AppModel &model, const QString &containerURL, QList<ContainerCard> cards,
                              int previewCharacterLimit = 4200, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ContainerScriveningsBoard)
    ~ContainerScriveningsBoard() override;

    // The cards to show changed (a filter, a reload): the texts read stay.
    void setCards(QList<ContainerCard> cards);
    // The workspace's folder and cards; nothing is rebuilt when the cards are the same.
    void setContainer(const QString &containerURL, const QList<ContainerCard> &cards);
    const QList<ContainerCard> &cards() const { return m_cards; }
    const QString &containerURL() const { return m_containerURL; }

    static QString textCacheKey(const ContainerCard &card);
    QString previewText(const ContainerCard &card) const;
    void toggleExpanded(const QString &cardID);
    bool isExpanded(const QString &cardID) const { return m_expanded.contains(cardID); }
    void openChapter(const ContainerCard &card);

    // The cache key held for a card id (empty when none) and whether a key's load runs.
    QString cachedKey(const QString &cardID) const;
    bool isLoading(const QString &key) const { return m_loading.contains(key); }
    // Loads started on the pool so far.
    int loadsStarted() const { return m_loadsStarted; }
    // Called on the pool with the card id before each read (tests hold loads there).
    void setLoadGate(std::function<void(const QString &)> gate) { m_loadGate = std::move(gate); }

    LazySectionColumn *column() const { return m_column; }
    QWidget *emptyState() const { return m_empty; }
    // The built section of a card; null while it is away from the viewport.
    QWidget *sectionWidget(int index) const;

private:
    // A chapter's text and its collapsed preview, both made on the pool.
    struct ReadText {
        QString text;
        QString collapsed;
    };
    struct CachedText {
        QString key;
        ReadText read;
    };
    static QString collapsedPreview(const QString &text, int limit);
    void showCards();
    QWidget *buildSection(int index, QWidget *parent);
    int estimatedHeight(int index, int width) const;
    int estimatedTextHeight(const ContainerCard &card, int width) const;
    void sectionHidden(int index);
    void startLoad(int index);
    void arrive(const QString &cardID, const QString &key, ReadText read);
    void adoptArrived();
    void adopt(const QString &cardID, const QString &key, ReadText read);
    void refreshSection(const QString &cardID);
    void cancelLoads();

    AppModel &m_model;
    QString m_containerURL;
    QList<ContainerCard> m_cards;
    QHash<QString, int> m_indexByID;
    int m_limit;
    QSet<QString> m_expanded;
    // The latest text read per card id: a newer version replaces the older.
    QHash<QString, CachedText> m_cache;
    QHash<QString, TaskHandle> m_loading;
    struct Arrived {
        QString cardID;
        QString key;
        ReadText read;
    };
    QList<Arrived> m_arrived;
    std::function<void(const QString &)> m_loadGate;
    int m_loadsStarted = 0;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_empty = nullptr;
    LazySectionColumn *m_column = nullptr;
};
