/*
 * Draws the book status card of the project overview and keeps it in step with the published
 * overview. The section gives its card one function that builds all rows and one that only sets
 * texts in rows already there. The second finds its labels by object name, so the names given
 * while building and those looked up while updating must stay the same. A change signal from the
 * topic leads to a rebuild only when the overview differs from the one last drawn.
 */
#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ai/chat/views/AssistantLineLimitedLabel.h"
#include "app/AppModel.h"
#include "overview/BookStatusOverviewSource.h"
#include "overview/BookStatusTopic.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "overview/views/ProjectOverviewSectionCard.h"
#include "ui/AdaptiveGridLayout.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"

namespace {

// The idle level leaves the switch and shares the secondary tone with a value outside the
// enumerators.
ToneColor levelTint(BookStatusTrustLevel level)
{
    switch (level) {
    case BookStatusTrustLevel::good:
        return ToneColor::accent;
    case BookStatusTrustLevel::attention:
        return ToneColor::orange;
    case BookStatusTrustLevel::blocked:
        return ToneColor::red;
    case BookStatusTrustLevel::idle:
        break;
    }
    return ToneColor::secondary;
}

// A symbol beside a text that wraps onto as many lines as it needs.
QWidget *boundaryLine(const QString &name, const QString &symbol, const QString &text, int sizeStep,
                      const QString &toolTip, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(symbolLabel(symbol, ToneColor::secondary, 14, row), 0, Qt::AlignTop);
    auto *label = new WrappedLabel(text, row, WrappedLabel::Hints::fromWidth);
    // updateBookStatus looks the label up under this suffixed name; the plain name belongs to the
    // row widget, which holds no text itself.
    label->setObjectName(name + QStringLiteral(".text"));
    styleText(label, ToneColor::secondary, sizeStep);
    layout->addWidget(label, 1);
    // An empty tool tip leaves both widgets without one, as for the next action line.
    if (!toolTip.isEmpty()) {
        row->setToolTip(toolTip);
        label->setToolTip(toolTip);
    }
    return row;
}

AssistantLineLimitedLabel *limitedText(const QString &name, const QString &text, int lines, ToneColor tone,
                                       int sizeStep, bool semibold, QWidget *parent)
{
    auto *label = new AssistantLineLimitedLabel(lines, parent);
    label->setObjectName(name);
    label->setText(text);
    styleText(label, tone, sizeStep, semibold);
    return label;
}

// Sets the texts of shown content when its rows are the overview's: the same
// metric cards in the same order at the same levels (a level also sets the
// card's tint). False when they differ, or a row is missing.
bool updateBookStatus(const BookStatusOverview &overview, QWidget *content)
{
    auto *grid = content->findChild<QWidget *>(QStringLiteral("bookStatus.metrics"));
    if (!grid)
        return false;
    // Only direct children count as cards; a recursive search would also return the labels inside
    // them and the sizes would never agree. The cards were created in the order of the metrics, so
    // index i means the same metric in both lists.
    const QList<QWidget *> cards = grid->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    if (cards.size() != overview.metrics.size())
        return false;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const BookStatusMetric &metric = overview.metrics.at(i);
        auto *word = cards.at(i)->findChild<QLabel *>(QStringLiteral("level"));
        // Kind and position are checked together, so two metrics that swapped places fail here. A
        // card built at one level and now at another fails too, because its title, symbol and
        // action were tinted when it was built.
        if (cards.at(i)->objectName() != QStringLiteral("bookStatus.metric.") + rawValue(metric.kind) || !word ||
            word->text() != rawValue(metric.level))
            return false;
    }
    // Pairs each label name with a pointer to its text in the overview, so no text is copied
    // before it is needed. The names ending in ".text" are labels inside boundaryLine rows; the
    // other two are labels with the plain name.
    const std::initializer_list<std::pair<QString, const QString *>> lines{
        {QStringLiteral("bookStatus.generatedAt"), &overview.generatedAt},
        {QStringLiteral("bookStatus.progressLine"), &overview.progressLine},
        {QStringLiteral("bookStatus.memoryLine.text"), &overview.memoryLine},
        {QStringLiteral("bookStatus.memoryTrustLine.text"), &overview.memoryTrustLine},
        {QStringLiteral("bookStatus.deliveryLine.text"), &overview.deliveryLine},
        {QStringLiteral("bookStatus.recoveryLine.text"), &overview.recoveryLine},
        {QStringLiteral("bookStatus.nextActionLine.text"), &overview.nextActionLine},
    };
    // Filled in the order of the lines, so that the loop that sets the texts can walk both by one
    // index.
    QList<QLabel *> labels;
    for (const auto &[name, text] : lines) {
        labels.append(content->findChild<QLabel *>(name));
        if (!labels.last())
            return false;
    }
    // These three labels are looked up in advance so that a missing one returns false before a
    // text has changed. The title needs no check, since it follows from the kind compared above.
    for (qsizetype i = 0; i < cards.size(); ++i)
        for (const QString &name : {QStringLiteral("value"), QStringLiteral("detail"), QStringLiteral("action")})
            if (!cards.at(i)->findChild<QLabel *>(name))
                return false;
    // Every row is there: only now is a text set.
    qsizetype at = 0;
    for (const auto &[name, text] : lines)
        labels.at(at++)->setText(*text);
    // The lookups are not tested for null here because the loop before has found each of these
    // labels.
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const BookStatusMetric &metric = overview.metrics.at(i);
        cards.at(i)->findChild<QLabel *>(QStringLiteral("value"))->setText(metric.value);
        cards.at(i)->findChild<QLabel *>(QStringLiteral("detail"))->setText(metric.detail);
        cards.at(i)->findChild<QLabel *>(QStringLiteral("action"))->setText(metric.action);
    }
    return true;
}

} // namespace

// Builds the card and ties it to the topic. The lambdas hold the model and the topic by reference,
// so both must outlive the card.
SurfaceFrame *ProjectOverviewPanel::bookStatusSection(AppModel &model, QWidget *parent)
{
    // The overview is read when the card calls this, not when the section is made, so a later
    // rebuild draws the current one.
    auto *card = new ProjectOverviewSectionCard(
        [&model](QVBoxLayout *layout, QWidget *content) {
            bookStatusCardContent(model.bookStatus().cachedBookStatusOverview(), layout, content);
        },
        10, parent);
    card->setObjectName(QStringLiteral("bookStatusSection"));
    // A refresh is asked for when the card appears; its result arrives through the changed signal
    // connected below.
    card->setOnAppear([&model] { refreshBookStatusIfChanged(model); });
    BookStatusTopic &topic = model.bookStatus();
    card->setUpdate(
        [&topic](QWidget *content) { return updateBookStatus(topic.cachedBookStatusOverview(), content); });
    // An overview built again as it was draws nothing again.
    auto drawn = std::make_shared<BookStatusOverview>(topic.cachedBookStatusOverview());
    // The card is the context object, so the connection ends with it and the captured pointer is
    // not used afterwards. The last drawn overview sits behind a shared pointer because the
    // lambda's own captures are const, while the value they point to can be replaced.
    QObject::connect(&topic, &Topic::changed, card, [card, &topic, drawn](const PublishedBase *p) {
        // The topic has one signal for its published values, and the address tells which one
        // moved. A new AI trust summary, for example, returns here.
        if (p != &topic.cachedBookStatusOverview || topic.cachedBookStatusOverview() == *drawn)
            return;
        *drawn = topic.cachedBookStatusOverview();
        // The new overview is stored before this call, so a change signalled during the rebuild is
        // compared with what is being drawn.
        card->rebuild();
    });
    return card;
}

// Adds the rows from top to bottom as children of the content widget, which is where
// updateBookStatus searches for them. A row added here whose text varies also needs an entry in
// that function's list, or an update in place would leave its old text standing.
void ProjectOverviewPanel::bookStatusCardContent(const BookStatusOverview &overview, QVBoxLayout *layout,
                                                 QWidget *parent)
{
    layout->addWidget(bookStatusHeader(overview, parent));
    auto *progress = new WrappedLabel(overview.progressLine, parent, WrappedLabel::Hints::fromWidth);
    progress->setObjectName(QStringLiteral("bookStatus.progressLine"));
    styleText(progress, ToneColor::primary, 0, true);
    layout->addWidget(progress);
    layout->addWidget(boundaryLine(
        QStringLiteral("bookStatus.memoryLine"), QStringLiteral("brain.head.profile"), overview.memoryLine, 0,
        QStringLiteral("Memory 边界：长期记忆只来自已接受正文、定稿交接、Story Bible 或已确认 Memory Delta；"
                       "资料、候选和 AI 回答不直接进入长期记忆。"),
        parent));
    layout->addWidget(boundaryLine(
        QStringLiteral("bookStatus.memoryTrustLine"), QStringLiteral("checklist.checked"), overview.memoryTrustLine, -1,
        QStringLiteral("Memory 可信摘要：统计当前 vault 的可召回记忆、成长审计、待审 Delta 和冲突；"
                       "这里只读展示，不写入 Memory。"),
        parent));
    layout->addWidget(boundaryLine(
        QStringLiteral("bookStatus.deliveryLine"), QStringLiteral("shippingbox"), overview.deliveryLine, 0,
        QStringLiteral("交付边界：解释当前成书清单、候选隔离、导出收据和 Compile 来源；不会修改正文。"), parent));
    layout->addWidget(
        boundaryLine(QStringLiteral("bookStatus.recoveryLine"), QStringLiteral("externaldrive.badge.timemachine"),
                     overview.recoveryLine, -1,
                     QStringLiteral("恢复可信摘要：展示编辑会话、单文件快照、AI 提案回滚和 ZIP 备份的恢复顺序；"
                                    "这里只读展示，不执行恢复。"),
                     parent));
    // The grid is a widget of its own that holds nothing but metric cards, as updateBookStatus
    // compares the number of its direct children with the number of metrics.
    auto *grid = new QWidget(parent);
    grid->setObjectName(QStringLiteral("bookStatus.metrics"));
    AdaptiveGridLayout *gridLayout = makeGrid(bookStatusColumns, grid);
    gridLayout->setTopAligned(true);
    // The order of the metrics becomes the order of the cards, and the update relies on it. With
    // no metrics the grid stays empty.
    for (const BookStatusMetric &metric : overview.metrics)
        gridLayout->addWidget(bookStatusMetricCard(metric, grid));
    layout->addWidget(grid);
    layout->addWidget(boundaryLine(QStringLiteral("bookStatus.nextActionLine"), QStringLiteral("arrow.forward.circle"),
                                   overview.nextActionLine, 0, QString(), parent));
}

QWidget *ProjectOverviewPanel::bookStatusHeader(const BookStatusOverview &overview, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("bookStatus.header"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(symbolLabel(QStringLiteral("shield.checkered"), ToneColor::accent, 16, row));
    layout->addWidget(
        toneLabel(QStringLiteral("书稿状态"), ToneColor::primary, 2, true, row, QStringLiteral("bookStatus.title")));
    // The stretch pushes the time to the right edge, and the fixed 8 pixels after it remain as a
    // gap when the stretch has shrunk to nothing.
    layout->addStretch(1);
    layout->addSpacing(8);
    QLabel *time =
        toneLabel(overview.generatedAt, ToneColor::secondary, -1, false, row, QStringLiteral("bookStatus.generatedAt"));
    layout->addWidget(time);
    return row;
}

// Builds one card from a metric. The level sets the tint of symbol, title, level word and action,
// while value and detail keep their own tones.
QWidget *ProjectOverviewPanel::bookStatusMetricCard(const BookStatusMetric &metric, QWidget *parent)
{
    const ToneColor tint = levelTint(metric.level);
    auto *card = new SurfaceFrame(parent);
    // The kind is part of the name, which lets the update recognise the card without storing the
    // metric.
    card->setObjectName(QStringLiteral("bookStatus.metric.") + rawValue(metric.kind));
    card->setSurface(NORVELLEDesignTokens::canvas(), NORVELLEDesignTokens::controlRadius,
                     NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    card->setMinimumHeight(118);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(symbolLabel(bookStatusMetricSymbolName(metric.kind), tint, 14, card), 0, Qt::AlignTop);
    AssistantLineLimitedLabel *title =
        limitedText(QStringLiteral("title"), bookStatusMetricTitle(metric.kind), 1, tint, 0, true, card);
    title->setMinimumScale(0.82);
    titleRow->addWidget(title, 1);
    titleRow->addSpacing(4);
    // The word shown is the raw value of the level, and updateBookStatus reads it back to learn
    // the level the card was built at.
    QLabel *word = toneLabel(rawValue(metric.level), tint, -1, true, card, QStringLiteral("level"));
    titleRow->addWidget(word, 0, Qt::AlignTop);
    layout->addLayout(titleRow);
    layout->addWidget(limitedText(QStringLiteral("value"), metric.value, 2, ToneColor::primary, 0, true, card));
    layout->addWidget(limitedText(QStringLiteral("detail"), metric.detail, 2, ToneColor::secondary, -1, false, card));
    layout->addWidget(limitedText(QStringLiteral("action"), metric.action, 3, tint, -1, false, card));
    // Takes up the spare height of a card taller than its texts, so that they stay together at the
    // top.
    layout->addStretch(1);
    return card;
}

// Makes no comparison of its own and hands the call on.
void ProjectOverviewPanel::refreshBookStatusIfChanged(AppModel &model)
{
    refreshBookStatusOverview(model);
}
