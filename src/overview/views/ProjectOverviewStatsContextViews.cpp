/*
 * Builds the writing assets card and keeps it current from the intelligence topic.
 * writingAssetsSection() hands the card a fill function that creates header, tiles and status
 * lines, and an update function that writes new texts into the labels already there. The two meet
 * through object names: a name changed on one side alone makes the update answer false, and the
 * content is then built anew at each change. assetTiles() and headerTime() serve both paths, so a
 * text reads the same whether built or set in place.
 */
#include <array>
#include <tuple>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "intelligence/IntelligenceTopic.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "overview/views/ProjectOverviewSectionCard.h"
#include "ui/AdaptiveGridLayout.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"

namespace {

// The six tiles in order: symbol, count, title.
std::array<std::tuple<QString, qint64, QString>, 6> assetTiles(const ProjectIntelligenceSnapshot &snapshot)
{
    // The title also ends the tile's object name, so the six titles must differ: with two alike,
    // the update would write both counts into the first tile found. The order here is the order in
    // the grid.
    return {{
        {QStringLiteral("text.book.closed"), snapshot.chapterCount, QStringLiteral("正文")},
        {QStringLiteral("number"), snapshot.totalWords, QStringLiteral("总字词")},
        {QStringLiteral("books.vertical"), snapshot.researchCount, QStringLiteral("资料")},
        {QStringLiteral("book.closed"), snapshot.settingCount, QStringLiteral("设定")},
        {QStringLiteral("list.bullet.rectangle"), snapshot.outlineCount, QStringLiteral("细纲")},
        {QStringLiteral("arrow.triangle.2.circlepath"), snapshot.handoffCount, QStringLiteral("交接")},
    }};
}

QString headerTime(const QString &generatedAt, const QString &intelligenceStatus)
{
    // Until a snapshot carries a time, the header shows the status text in its place, the same
    // text as in the status line under the tiles.
    return generatedAt.isEmpty() ? intelligenceStatus : generatedAt;
}

// The card's rows never change: a new snapshot or status line sets the
// time, the six counts and the two lines of the shown content.
bool updateWritingAssets(const IntelligenceTopic &intelligence, QWidget *content)
{
    const ProjectIntelligenceSnapshot &snapshot = intelligence.projectIntelligence();
    // Searches below `in` at any depth. A null `in` counts as not found, so the result of another
    // search can be passed straight in.
    const auto set = [](QWidget *in, const QString &name, const QString &text) {
        auto *label = in ? in->findChild<QLabel *>(name) : nullptr;
        if (label)
            label->setText(text);
        return label != nullptr;
    };
    // The chain stops at the first label that is missing. Texts set before that do not matter, as
    // a false answer makes the card replace this content.
    bool found = set(content, QStringLiteral("writingAssets.time"),
                     headerTime(snapshot.generatedAt, intelligence.projectIntelligenceStatus())) &&
                 set(content, QStringLiteral("writingAssets.intelligenceStatus"),
                     intelligence.projectIntelligenceStatus()) &&
                 set(content, QStringLiteral("writingAssets.semanticIndexStatus"),
                     intelligence.projectSemanticIndexStatus());
    // The value label has the same name in each tile, so the search goes to the tile first and
    // then to the label inside it. A chapterCount of 12 finds "writingAssets.tile.正文" and sets its
    // "value" to "12".
    for (const auto &[symbol, count, title] : assetTiles(snapshot))
        found = found && set(content->findChild<QWidget *>(QStringLiteral("writingAssets.tile.") + title),
                             QStringLiteral("value"), QString::number(count));
    return found;
}

} // namespace

SurfaceFrame *ProjectOverviewPanel::writingAssetsSection(AppModel &model, QWidget *parent)
{
    // Fill and update keep this reference, not a snapshot, so each run reads the topic's present
    // values. The topic must live as long as the card can be rebuilt.
    IntelligenceTopic &intelligence = model.intelligence();
    auto *card = new ProjectOverviewSectionCard(
        [&intelligence](QVBoxLayout *layout, QWidget *content) {
            const ProjectIntelligenceSnapshot &snapshot = intelligence.projectIntelligence();
            layout->addWidget(
                writingAssetsHeader(snapshot.generatedAt, intelligence.projectIntelligenceStatus(), content));
            layout->addWidget(writingAssetTiles(snapshot, content));
            for (const auto &[name, text] : {std::pair{QStringLiteral("writingAssets.intelligenceStatus"),
                                                       intelligence.projectIntelligenceStatus()},
                                             std::pair{QStringLiteral("writingAssets.semanticIndexStatus"),
                                                       intelligence.projectSemanticIndexStatus()}}) {
                auto *label = new WrappedLabel(text, content, WrappedLabel::Hints::fromWidth);
                // updateWritingAssets() looks these labels up by name and as QLabel, so
                // WrappedLabel has to stay derived from it.
                label->setObjectName(name);
                styleText(label, ToneColor::secondary, 0);
                layout->addWidget(label);
            }
        },
        10, parent);
    card->setObjectName(QStringLiteral("writingAssetsSection"));
    card->setUpdate([&intelligence](QWidget *content) { return updateWritingAssets(intelligence, content); });
    // With the card as context object the connection ends when the card is deleted, so the
    // captured pointer is not used after that. The signal passes the address of the changed value;
    // comparing it lets just the three values shown here cause a rebuild.
    QObject::connect(&intelligence, &Topic::changed, card, [card, &intelligence](const PublishedBase *p) {
        if (p == &intelligence.projectIntelligence || p == &intelligence.projectIntelligenceStatus ||
            p == &intelligence.projectSemanticIndexStatus)
            card->rebuild();
    });
    return card;
}

QWidget *ProjectOverviewPanel::writingAssetsHeader(const QString &generatedAt, const QString &intelligenceStatus,
                                                   QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("writingAssets.header"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(symbolLabel(QStringLiteral("tray.full"), ToneColor::accent, 16, row));
    layout->addWidget(
        toneLabel(QStringLiteral("写作资产"), ToneColor::primary, 2, true, row, QStringLiteral("writingAssets.title")));
    // Takes up the spare width, which keeps the title at one end of the row and the time at the
    // other.
    layout->addStretch(1);
    layout->addWidget(toneLabel(headerTime(generatedAt, intelligenceStatus), ToneColor::secondary, 0, false, row,
                                QStringLiteral("writingAssets.time")));
    return row;
}

QWidget *ProjectOverviewPanel::writingAssetTiles(const ProjectIntelligenceSnapshot &snapshot, QWidget *parent)
{
    auto *grid = new QWidget(parent);
    grid->setObjectName(QStringLiteral("writingAssets.tiles"));
    AdaptiveGridLayout *layout = makeGrid(columns, grid);
    for (const auto &[symbol, count, title] : assetTiles(snapshot))
        layout->addWidget(writingAssetTile(symbol, QString::number(count), title, grid));
    return grid;
}

QWidget *ProjectOverviewPanel::writingAssetTile(const QString &symbol, const QString &value, const QString &title,
                                                QWidget *parent)
{
    auto *tile = new SurfaceFrame(parent);
    // The update finds the tile by this exact name, prefix and title together.
    tile->setObjectName(QStringLiteral("writingAssets.tile.") + title);
    tile->setSurface(NORVELLEDesignTokens::canvas(), NORVELLEDesignTokens::controlRadius,
                     NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(symbol, ToneColor::accent, 14, tile));
    QLabel *valueLabel = toneLabel(value, ToneColor::primary, 3, true, tile, QStringLiteral("value"));
    // Counts are digits only: a fixed-pitch face keeps their widths equal.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font brings its own size, so the size toneLabel() chose is copied over.
    // It has to be read before setFont() replaces the label's font.
    digits.setPointSizeF(valueLabel->font().pointSizeF());
    digits.setWeight(QFont::DemiBold);
    valueLabel->setFont(digits);
    layout->addWidget(valueLabel);
    layout->addWidget(toneLabel(title, ToneColor::secondary, -1, false, tile, QStringLiteral("title")));
    // In a tile taller than its content the spare height gathers at the bottom, so symbol, count
    // and title stay together at the top.
    layout->addStretch(1);
    return tile;
}
