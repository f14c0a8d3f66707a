#include "research/views/ResearchRow.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>

#include "app/AppModel.h"
#include "app/Json.h"
#include "app/TextUnits.h"
#include "editor/views/ElidedLabel.h"
#include "research/ResearchTopic.h"
#include "settings/views/NovelSettingsPanel.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"
#include "ui/WrappedLabel.h"

using namespace Qt::StringLiterals;

QString researchSourceSymbol(ResearchSourceType type)
{
    switch (type) {
    case ResearchSourceType::text:
        return u"doc.text"_s;
    case ResearchSourceType::pdf:
        return u"doc.richtext"_s;
    case ResearchSourceType::image:
        return u"photo"_s;
    case ResearchSourceType::webpage:
        return u"globe"_s;
    case ResearchSourceType::webSearch:
        return u"magnifyingglass"_s;
    case ResearchSourceType::file:
        return u"paperclip"_s;
    }
    return u"doc.text"_s;
}

QString researchStatusSymbol(ResearchStatus status)
{
    switch (status) {
    case ResearchStatus::inbox:
        return u"tray"_s;
    case ResearchStatus::reference:
        return u"bookmark"_s;
    case ResearchStatus::candidate:
        return u"sparkles.rectangle.stack"_s;
    case ResearchStatus::absorbed:
        return u"checkmark.seal"_s;
    case ResearchStatus::archived:
        return u"archivebox"_s;
    }
    return u"tray"_s;
}

namespace {

const QString kTrustHelp =
    u"资料证据边界：资料可以作为参考、排雷和候选设定来源；确认前不写正文、Story Bible、Memory 或章节顺序。"_s;

constexpr int kSymbolSize = 16;

// Puts a label of `symbol` in the place of `label` when it shows another one.
void showSymbol(QLabel *&label, const QString &symbol, ToneColor tone)
{
    if (label->property("symbol").toString() == symbol)
        return;
    QLabel *fresh = symbolLabel(symbol, tone, kSymbolSize, label->parentWidget());
    delete label->parentWidget()->layout()->replaceWidget(label, fresh);
    label->hide();
    label->deleteLater();
    label = fresh;
}

// A plain-text label of at most `lines` lines: one line is shortened at its
// end when it does not fit, more lines wrap and a longer text is cut after
// the last whole line (a wrapping label that keeps its measures, as every
// row is measured again at each layout). Its tooltip is not the text (card
// texts are never tooltips as they stand: a tooltip would read markup in
// them).
QLabel *cardTextLabel(const QString &name, ToneColor tone, int sizeStep, bool semibold, int lines, QWidget *parent)
{
    QLabel *label = nullptr;
    if (lines == 1) {
        auto *elided = new ElidedLabel(Qt::ElideRight, parent);
        elided->setMirrorsToolTip(false);
        label = elided;
    } else {
        label = new WrappedLabel(QString(), parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    label->setObjectName(name);
    styleText(label, tone, sizeStep, semibold);
    if (lines > 1)
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines);
    return label;
}

// Shows `text` in a label made by cardTextLabel.
void setCardText(QLabel *label, const QString &text)
{
    if (auto *elided = qobject_cast<ElidedLabel *>(label))
        elided->setFullText(text);
    else if (label->text() != text)
        label->setText(text);
}

// A row of a symbol and a label, left-aligned.
QWidget *symbolLine(const QString &name, QLabel *&symbol, QLabel *&text, int sizeStep, int lines, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(name);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    symbol = symbolLabel(QString(), ToneColor::secondary, kSymbolSize, line);
    text = cardTextLabel(name + u".text"_s, ToneColor::secondary, sizeStep, false, lines, line);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    return line;
}

} // namespace

ResearchRow::ResearchRow(const ResearchItem &item, const QString &trustLine, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"researchRow"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 5, 0, 5);
    column->setSpacing(5);

    auto *titleLine = new QWidget(this);
    auto *titleLayout = new QHBoxLayout(titleLine);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(4);
    m_sourceSymbol = symbolLabel(QString(), ToneColor::primary, kSymbolSize, titleLine);
    m_title = cardTextLabel(u"researchRow.title"_s, ToneColor::primary, 2, true, 1, titleLine);
    m_statusSymbol = symbolLabel(QString(), ToneColor::secondary, kSymbolSize, titleLine);
    m_status = toneLabel(QString(), ToneColor::secondary, -1, false, titleLine, u"researchRow.status"_s);
    titleLayout->addWidget(m_sourceSymbol, 0, Qt::AlignVCenter);
    titleLayout->addWidget(m_title, 1);
    titleLayout->addWidget(m_statusSymbol, 0, Qt::AlignVCenter);
    titleLayout->addWidget(m_status, 0);
    column->addWidget(titleLine);

    m_summary = cardTextLabel(u"researchRow.summary"_s, ToneColor::secondary, 0, false, 2, this);
    column->addWidget(m_summary);

    m_suggestion = symbolLine(u"researchRow.suggestion"_s, m_suggestionSymbol, m_suggestionText, -1, 1, this);
    column->addWidget(m_suggestion);

    QLabel *quote = nullptr;
    m_trust = symbolLine(u"researchRow.trust"_s, quote, m_trustText, -1, 2, this);
    showSymbol(quote, u"quote.bubble"_s, ToneColor::secondary);
    m_trust->setToolTip(kTrustHelp);
    column->addWidget(m_trust);

    auto *footer = new QWidget(this);
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    m_tags = cardTextLabel(u"researchRow.tags"_s, ToneColor::secondary, -1, false, 1, footer);
    m_updatedAt = toneLabel(QString(), ToneColor::secondary, -1, false, footer, u"researchRow.updatedAt"_s);
    footerLayout->addWidget(m_tags, 1);
    footerLayout->addWidget(m_updatedAt, 0);
    column->addWidget(footer);

    show(item, trustLine, true);
}

void ResearchRow::setItem(const ResearchItem &item, const QString &trustLine)
{
    if (item == m_item && trustLine == m_trustLine)
        return;
    show(item, trustLine, false);
}

void ResearchRow::show(const ResearchItem &item, const QString &trustLine, bool first)
{
    // The card's texts are the writer's or a web page's: plain text only
    // (the labels are plain-text labels), and the title's tooltip escaped.
    if (first || item.title != m_item.title) {
        setCardText(m_title, item.title);
        m_title->setToolTip(u"<p>"_s + item.title.toHtmlEscaped() + u"</p>"_s);
    }
    showSymbol(m_sourceSymbol, researchSourceSymbol(item.sourceType), ToneColor::primary);
    if (first || item.status != m_item.status)
        m_status->setText(rawValue(item.status));
    showSymbol(m_statusSymbol, researchStatusSymbol(item.status), ToneColor::secondary);

    // Empty as stored: a summary of blanks is still shown.
    setCardText(m_summary, item.oneLineSummary);
    m_summary->setHidden(item.oneLineSummary.isEmpty());

    if (item.suggestedSettingKind) {
        setCardText(m_suggestionText, u"建议："_s + rawValue(*item.suggestedSettingKind));
        showSymbol(m_suggestionSymbol, novelSettingKindSymbol(*item.suggestedSettingKind), ToneColor::secondary);
    }
    m_suggestion->setHidden(!item.suggestedSettingKind);

    setCardText(m_trustText, trustLine);
    m_trust->setHidden(TextUnits::isBlank(trustLine));

    setCardText(m_tags, item.tags.isEmpty() ? u"未标记"_s : item.tags);
    m_updatedAt->setText(item.updatedAt);

    m_item = item;
    m_trustLine = trustLine;
}

void addResearchRowLinkAndDeleteActions(QMenu *menu, AppModel &model, const QString &id)
{
    const auto card = [&model, id]() -> std::optional<ResearchItem> {
        if (const ResearchItem *stored = model.research().researchCard(id))
            return *stored;
        return std::nullopt;
    };
    QAction *link = menu->addAction(symbolIcon(QStringLiteral("scope")), QStringLiteral("关联当前章"));
    QObject::connect(link, &QAction::triggered, menu, [&model, card] {
        const std::optional<ResearchItem> item = card();
        // A selection that did not move (its draft failed to save) must not
        // link the card that stayed selected.
        if (item && model.research().selectResearchItem(*item))
            model.research().linkSelectedResearchItemToCurrentChapter();
    });
    menu->addSeparator();
    QAction *remove = menu->addAction(symbolIcon(QStringLiteral("trash")), QStringLiteral("删除资料"));
    remove->setProperty("destructive", true);
    QObject::connect(remove, &QAction::triggered, menu, [&model, card] {
        if (const std::optional<ResearchItem> item = card())
            model.research().confirmAndDeleteResearchItem(*item);
    });
}
