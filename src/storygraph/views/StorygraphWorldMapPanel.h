#pragma once

#include <functional>

#include <QHash>
#include <QPointer>
#include <QWidget>

#include "storygraph/StorygraphRecords.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class QScrollArea;
class StorygraphTopic;
class StorygraphWorldMapImageSurface;
struct StorygraphWorkspaceIndex;

// The linked hotspots of a map (a non-blank node id), and the world nodes no
// hotspot of it names exactly, in the world nodes' order.
QList<StorygraphWorldMapHotspot> linkedHotspots(const StorygraphWorldMap &map);
QList<StorygraphNode> unlocatedWorldNodes(const StorygraphWorldMap &map, const QList<StorygraphNode> &worldNodes);

class StorygraphWorldMapCard;

// The world maps (`worldMapPanel`): the header with "导入地图", one card per
// map (the picture and its side column), the world node strip and the note.
class StorygraphWorldMapPanel final : public QWidget
{
    Q_OBJECT

public:
    StorygraphWorldMapPanel(StorygraphTopic &topic, std::function<void(const StorygraphNode &)> select,
                            QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(StorygraphWorldMapPanel)

    // The maps and world nodes of `index`; cards are kept by map id, so a
    // card whose image path stays keeps its picture.
    void setIndex(const std::shared_ptr<const StorygraphWorkspaceIndex> &index);
    void setZoom(double zoom);

    QList<StorygraphWorldMapCard *> cards() const;
    StorygraphWorldMapCard *card(const QString &mapID) const { return m_cards.value(mapID); }
    QList<QPushButton *> worldNodeChips() const { return m_chips; }
    QPushButton *importButton() const { return m_import; }
    bool isEmptyStateShown() const;
    bool isStripShown() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The first node of exactly the hotspot's id, selected; none: nothing.
    void selectHotspotNode(const StorygraphWorldMapHotspot &hotspot);
    // The header, the empty state, the strip and the note kept within the
    // width the enclosing scroll area shows, however wide a map makes the panel.
    void watchShownArea();
    void fitShownWidth();

    StorygraphTopic &m_topic;
    std::function<void(const StorygraphNode &)> m_select;
    std::shared_ptr<const StorygraphWorkspaceIndex> m_index;
    double m_zoom = 1;
    QPushButton *m_import = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_note = nullptr;
    QPointer<QWidget> m_shownArea;
    QVBoxLayout *m_cardsLayout = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_strip = nullptr;
    QWidget *m_chipRow = nullptr;
    QList<QPushButton *> m_chips;
    QHash<QString, StorygraphWorldMapCard *> m_cards;
    QList<QString> m_cardOrder;
};

// One map: the picture beside its side column when both fit, else stacked.
class StorygraphWorldMapCard final : public QWidget
{
    Q_OBJECT

public:
    StorygraphWorldMapCard(StorygraphTopic &topic, std::function<void(const StorygraphNode &)> select,
                           QWidget *parent = nullptr);

    void setMap(const StorygraphWorldMap &map, const QString &imageURL, const QList<StorygraphNode> &worldNodes);
    void setZoom(double zoom);

    StorygraphWorldMapImageSurface *surface() const { return m_surface; }
    const StorygraphWorldMap &map() const { return m_map; }
    QString titleText() const;
    QString sourceText() const;
    QString hotspotCountText() const;
    QString linkedCountText() const;
    // The unlocated rows' titles, or the covered line.
    QStringList unlocatedTexts() const;
    QPushButton *openButton() const { return m_open; }
    QList<QPushButton *> unlocatedRows() const { return m_rows; }
    bool isSideBySide() const;

Q_SIGNALS:
    void hotspotClicked(const StorygraphWorldMapHotspot &hotspot);

private:
    void keepPictureWidth();

    StorygraphTopic &m_topic;
    std::function<void(const StorygraphNode &)> m_select;
    StorygraphWorldMap m_map;
    QWidget *m_body = nullptr;
    StorygraphWorldMapImageSurface *m_surface = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_source = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_hotspots = nullptr;
    QLabel *m_linked = nullptr;
    QPushButton *m_open = nullptr;
    QVBoxLayout *m_unlocated = nullptr;
    QLabel *m_covered = nullptr;
    QList<QPushButton *> m_rows;
};
