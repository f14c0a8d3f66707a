/*
 * Builds the delivery-freshness row and the export list of the manuscript card and keeps both
 * current as new states arrive. Each builder makes its widgets from a ManuscriptDeliveryState and,
 * when given a view, appends a setter that takes a later state. The list's setter writes into the
 * widgets already there, pairing rows and data by index, while the freshness row is swapped for a
 * new one. Labels are found again by object name, so the names given in the builders and those
 * looked up must stay the same.
 */
#include <memory>

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "manuscript/ManuscriptCandidates.h"
#include "manuscript/ManuscriptTopic.h"
#include "manuscript/views/ManuscriptDeliveryFreshnessView.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "tasks/TaskCenterTopic.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"

using namespace Qt::StringLiterals;

namespace {

// Shared by the headings, info lines, paths and badges below; the status line and the item titles
// pass 0 in the same argument.
constexpr int kListCaption2 = -1;

// Label, symbol and tint travel together: the row's builder and its setter both take them from
// itemKind, so a badge cannot end up with the colour of another case.
struct ItemKind {
    QString label;
    QString symbol;
    ToneColor tint;
};

// The first match wins. An item whose role is 候选稿 shows as isolated even if `included` is set, and
// `reason` is looked at only for an item that is neither, so an included item with the
// unwritten-body reason still reads 进书.
ItemKind itemKind(const ManuscriptBuildPreviewItem &item)
{
    if (item.role == u"候选稿")
        return {u"候选隔离"_s, u"lock.shield"_s, ToneColor::orange};
    if (item.included)
        return {u"进书"_s, u"checkmark.circle"_s, ToneColor::accent};
    // Compared with the service's own constant, since the reason text is all that tells an item
    // not yet written from one left out for another cause.
    if (item.reason == QStringView(ProjectIntelligenceService::kUnwrittenBodyReason))
        return {u"未起稿"_s, u"circle"_s, ToneColor::secondary};
    return {u"排除"_s, u"minus.circle"_s, ToneColor::secondary};
}

} // namespace

// Joins receipt path, time, detail and live notes, dropping what is blank after trimming so that
// no separator stands alone. Path `a.json`, an empty time, detail `ok` and one note `x` give
// `a.json · ok · x`; with nothing left the line is empty. The freshness row's setter compares this
// line too, which is how a change in the live notes alone is noticed.
QString ProjectOverviewPanel::manuscriptDeliveryDetailLine(const ManuscriptDeliveryState &state)
{
    QStringList parts{state.freshness.receiptPath, state.freshness.updatedAt, state.freshness.detail};
    parts << state.liveNotes;
    QStringList kept;
    for (const QString &part : std::as_const(parts))
        if (const QString trimmed = TextUnits::trimmed(part); !trimmed.isEmpty())
            kept.append(trimmed);
    return kept.join(u" · "_s);
}

// With a view the row also registers a setter that replaces it when its state moves; without one
// it is just the row. The button callbacks and the setter hold `model` by reference, so it has to
// outlive them.
QWidget *ProjectOverviewPanel::manuscriptDeliveryFreshnessRow(AppModel &model, const ManuscriptDeliveryState &state,
                                                              QWidget *parent, ManuscriptCardViewState *view)
{
    ManuscriptDeliveryFreshnessView::Options options;
    options.freshness = state.freshness;
    options.detailLine = manuscriptDeliveryDetailLine(state);
    options.actionHint = state.hint;
    options.openReceiptTitle = u"打开收据"_s;
    options.openReceiptHelp =
        u"打开导出收据 sidecar，核对输出 hash、manifest hash、正文内容摘要和 Compile provenance。"_s;
    options.refreshTitle = u"刷新清单"_s;
    options.refreshHelp =
        u"只刷新当前 `.norvelle/manuscript_assembly.json` 和交稿判断；不会导出文件，也不会修改正文。"_s;
    options.accessibilityIdentifier = u"manuscriptBuild.deliveryFreshness"_s;
    options.refreshAccessibilityIdentifier = u"manuscriptBuild.deliveryFreshness.refreshManifest"_s;
    // The path as the row was built: a later publication builds a new row.
    const QString receipt = state.freshness.receiptPath;
    // Captured by value, for `state` is only a reference and may be gone when the button is
    // pressed. A blank path makes the press do nothing.
    options.openReceipt = [&model, receipt] {
        if (!TextUnits::trimmed(receipt).isEmpty())
            model.taskCenter().openTaskArtifact(receipt);
    };
    // The status text is set as soon as the call returns and says only that a refresh was
    // requested, not how it ended.
    options.refreshManifest = [&model] {
        model.manuscript().refreshManuscriptBuildPreview(true, false);
        model.shell().statusText = u"已请求刷新当前成书清单"_s;
    };
    auto *row = new ManuscriptDeliveryFreshnessView(options, parent);
    row->setToolTip(
        u"交稿保险会比较正文内容摘要、纳入路径、章节身份、格式、PDF 模板、数量和当前风险；刷新清单不会导出文件，也不会修改正文。"_s);
    if (!view)
        return row;
    // Another verdict, detail or step: a new row (its buttons hold what it
    // was built with) in the place of the old one.
    struct Shown {
        // Guarded, because the row can be deleted with its parent while the setter is still in the
        // list; the setter then finds null and stops.
        QPointer<QWidget> row;
        ManuscriptDeliveryFreshness freshness;
        QString detailLine;
        ManuscriptDeliveryActionHint hint;
    };
    // Shared, so that each copy of the setter sees the latest row: the setter itself writes the
    // new row and state back here after a swap.
    auto shown = std::make_shared<Shown>(Shown{row, state.freshness, options.detailLine, state.hint});
    view->setters.append([&model, shown](const ManuscriptDeliveryState &now) {
        const QString detailLine = manuscriptDeliveryDetailLine(now);
        // All three have to match for the row to stay; a state that alters none of them leaves the
        // buttons untouched.
        if (!shown->row ||
            (shown->freshness == now.freshness && shown->detailLine == detailLine && shown->hint == now.hint))
            return;
        QWidget *old = shown->row;
        QWidget *host = old->parentWidget();
        // Called without a view, so the new row adds no setter of its own and this one goes on
        // serving it. Passing the view would lengthen the list with each swap.
        QWidget *next = manuscriptDeliveryFreshnessRow(model, now, host);
        QLayout *layout = host->layout();
        // If the layout does not hold the old row, the new one is dropped and `*shown` stays as it
        // was, so the next differing state tries again.
        if (!layout || !layout->replaceWidget(old, next)) {
            delete next;
            return;
        }
        // Gone once the event loop is back: its own button may have led here.
        old->hide();
        old->deleteLater();
        *shown = Shown{next, now.freshness, detailLine, now.hint};
        // A child added to a parent that is already visible stays hidden until shown; under a
        // hidden host it appears together with the host.
        if (host->isVisible())
            next->show();
    });
    return row;
}

// The status line is there in either case; issues, heading, item rows and the remainder line are
// built only if the state has items. The setter registered matches what was built: it writes texts
// and tints and neither adds nor removes rows.
QWidget *ProjectOverviewPanel::manuscriptExportListPreview(const ManuscriptDeliveryState &state, QWidget *parent,
                                                           ManuscriptCardViewState *view)
{
    auto *list = new QWidget(parent);
    list->setObjectName(u"manuscriptBuild.exportList"_s);
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    WrappedLabel *status = wrappingToneLabel(state.previewStatus, ToneColor::secondary, 0, false, list,
                                             u"manuscriptBuild.previewStatus"_s);
    layout->addWidget(status);
    if (state.items.isEmpty()) {
        if (view)
            view->setters.append([status](const ManuscriptDeliveryState &now) { status->setText(now.previewStatus); });
        return list;
    }
    QList<QWidget *> issueRows;
    if (!state.manifest.issues.isEmpty()) {
        QWidget *issues = manuscriptIssueList(state.manifest.issues, list);
        // Direct children come in the order they were created, so entry i belongs to issue i. The
        // block's heading does not carry this name and stays out.
        issueRows = issues->findChildren<QWidget *>(u"manuscriptBuild.issue"_s, Qt::FindDirectChildrenOnly);
        layout->addWidget(issues);
    }
    layout->addWidget(toneLabel(u"导出清单预览（按成书顺序）"_s, ToneColor::secondary, kListCaption2, true, list,
                                u"manuscriptBuild.exportListHeading"_s));
    QList<QWidget *> itemRows;
    for (qsizetype i = 0; i < std::min(state.items.size(), shownExportItems); ++i) {
        itemRows.append(manuscriptExportPreviewRow(state.items.at(i), list));
        layout->addWidget(itemRows.last());
    }
    // Stays null when all items fit, which is why the setter tests it.
    QLabel *moreText = nullptr;
    if (state.items.size() > shownExportItems) {
        auto *more = new QWidget(list);
        more->setObjectName(u"manuscriptBuild.exportListMore"_s);
        auto *row = new QHBoxLayout(more);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(symbolLabel(u"list.bullet.clipboard"_s, ToneColor::secondary, 12, more), 0, Qt::AlignTop);
        // The number is what the cap leaves over: three items more than `shownExportItems` read 还有
        // 3 项未显示.
        moreText = wrappingToneLabel(u"还有 "_s + QString::number(state.items.size() - shownExportItems) +
                                         u" 项未显示；完整清单已写入成书编排清单。"_s,
                                     ToneColor::secondary, kListCaption2, false, more, u"text"_s);
        row->addWidget(moreText, 1);
        layout->addWidget(more);
    }
    if (view)
        view->setters.append([status, issueRows, itemRows, moreText](const ManuscriptDeliveryState &now) {
            status->setText(now.previewStatus);
            // The smaller count bounds this loop and the next: 5 rows and 3 new entries write rows
            // 0 to 2, and 5 rows with 9 entries leave the last four entries unread.
            for (qsizetype i = 0; i < std::min(issueRows.size(), now.manifest.issues.size()); ++i)
                setManuscriptIssueRow(issueRows.at(i), now.manifest.issues.at(i));
            for (qsizetype i = 0; i < std::min(itemRows.size(), now.items.size()); ++i)
                setManuscriptExportPreviewRow(itemRows.at(i), now.items.at(i));
            if (moreText)
                moreText->setText(u"还有 "_s + QString::number(now.items.size() - shownExportItems) +
                                  u" 项未显示；完整清单已写入成书编排清单。"_s);
        });
    return list;
}

// Shows the first `shownIssues` entries at most, in the order given. Each row is built neutral and
// empty and then filled by the setter that also serves later states, so first display and refresh
// look the same.
QWidget *ProjectOverviewPanel::manuscriptIssueList(const QList<ManuscriptAssemblyIssue> &issues, QWidget *parent)
{
    auto *block = new QWidget(parent);
    block->setObjectName(u"manuscriptBuild.issueList"_s);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->setSpacing(4);
    layout->addWidget(toneLabel(u"主要提示"_s, ToneColor::secondary, kListCaption2, true, block));
    for (qsizetype i = 0; i < std::min(issues.size(), shownIssues); ++i) {
        auto *row = new QWidget(block);
        row->setObjectName(u"manuscriptBuild.issue"_s);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        QLabel *symbol = symbolLabel(u"info.circle"_s, ToneColor::secondary, 12, row);
        symbol->setObjectName(u"symbol"_s);
        line->addWidget(symbol, 0, Qt::AlignTop);
        auto *text = new TwoLineLabel(QString(), row);
        text->setObjectName(u"text"_s);
        styleText(text, ToneColor::secondary, kListCaption2);
        line->addWidget(text, 1);
        // Has to come after both labels have their names, since the setter looks them up by name.
        setManuscriptIssueRow(row, issues.at(i));
        layout->addWidget(row);
    }
    return block;
}

// Level 风险 gives the red warning triangle; any other level, an unfamiliar one included, falls back
// to the secondary info look.
void ProjectOverviewPanel::setManuscriptIssueRow(QWidget *row, const ManuscriptAssemblyIssue &issue)
{
    const bool risk = issue.level == u"风险";
    const ToneColor tone = risk ? ToneColor::red : ToneColor::secondary;
    row->setProperty("tone", int(tone));
    setLabelSymbol(row->findChild<QLabel *>(u"symbol"_s), risk ? u"exclamationmark.triangle"_s : u"info.circle"_s, tone,
                   12);
    auto *text = row->findChild<QLabel *>(u"text"_s);
    text->setText(issue.title + u'：' + issue.detail);
    setTextTone(text, tone);
}

QWidget *ProjectOverviewPanel::manuscriptExportPreviewRow(const ManuscriptBuildPreviewItem &item, QWidget *parent)
{
    const ItemKind kind = itemKind(item);
    auto *row = new QWidget(parent);
    row->setObjectName(u"manuscriptBuild.exportItem"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->setSpacing(8);
    QLabel *symbol = symbolLabel(kind.symbol, kind.tint, 18, row);
    symbol->setObjectName(u"symbol"_s);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    auto *name = new NORVELLECommandTextLabel(QString(), std::nullopt, Qt::AlignLeft | Qt::AlignVCenter, row);
    name->setObjectName(u"title"_s);
    styleText(name, ToneColor::primary, 0, true);
    title->addWidget(name, 1);
    title->addSpacing(6);
    // The setter fills the badge again with its own 0.055, already at the end of this method, so
    // that value is the one that shows.
    auto *badge = new CapsuleLabel(QString(), withOpacity(toneColor(kind.tint), 0.055), row);
    badge->setObjectName(u"badge"_s);
    styleText(badge, kind.tint, kListCaption2, true);
    badge->setContentsMargins(5, 2, 5, 2);
    title->addWidget(badge);
    column->addLayout(title);
    auto *info = new NORVELLECommandTextLabel(QString(), std::nullopt, Qt::AlignLeft | Qt::AlignVCenter, row);
    info->setObjectName(u"info"_s);
    styleText(info, ToneColor::secondary, kListCaption2);
    column->addWidget(info);
    // Shortening in the middle keeps both the start of the path and the file name in view on the
    // one line.
    auto *path = new MiddleElidedLabel(row, 1);
    path->setObjectName(u"path"_s);
    styleText(path, ToneColor::secondary, kListCaption2);
    column->addWidget(path);
    layout->addLayout(column, 1);
    setManuscriptExportPreviewRow(row, item);
    return row;
}

// Expects a row made by manuscriptExportPreviewRow, as the labels are used without a null check.
// The kind is worked out anew because an item can move, say, from 未起稿 to 进书 between two states.
void ProjectOverviewPanel::setManuscriptExportPreviewRow(QWidget *row, const ManuscriptBuildPreviewItem &item)
{
    const ItemKind kind = itemKind(item);
    row->setProperty("tone", int(kind.tint));
    row->setProperty("symbol", kind.symbol);
    setLabelSymbol(row->findChild<QLabel *>(u"symbol"_s), kind.symbol, kind.tint, 18);
    row->findChild<QLabel *>(u"title"_s)->setText(item.title);
    auto *badge = row->findChild<CapsuleLabel *>(u"badge"_s);
    badge->setText(kind.label);
    badge->setFill(withOpacity(toneColor(kind.tint), 0.055));
    setTextTone(badge, kind.tint);
    // Role 正文, a count of 1200 and reason R read `正文 · 1200 字词 · R`.
    row->findChild<QLabel *>(u"info"_s)->setText(item.role + u" · "_s + QString::number(item.wordCount) +
                                                 u" 字词 · "_s + item.reason);
    row->findChild<MiddleElidedLabel *>(u"path"_s)->setFullText(item.relativePath);
}
