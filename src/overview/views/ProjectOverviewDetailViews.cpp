/*
 * Draws three cards from the project intelligence snapshot: health warnings, tags with references,
 * and indexed files. Each section passes a shared helper two functions, one that fills the card
 * and one that picks out the part of the snapshot the card depends on. When a new snapshot is
 * published, the helper compares that part with the one last drawn and rebuilds the card only if
 * it differs. The lists are cut to a fixed number of rows while the headers give full counts, so
 * the compared part holds both. Buttons in the tag and reference rows lead back into the
 * intelligence topic.
 */
#include <algorithm>
#include <memory>
#include <tuple>

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "intelligence/IntelligenceTopic.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "overview/views/ProjectOverviewSectionCard.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"
#include "ui/WrappedLabel.h"

namespace {

// A card header: symbol and title in the headline font, the count at the right.
QWidget *detailHeader(const QString &name, const QString &symbol, const QString &title, const QString &count,
                      ToneColor countTone, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(symbolLabel(symbol, ToneColor::accent, 16, row));
    layout->addWidget(toneLabel(title, ToneColor::primary, 2, true, row, QStringLiteral("title")));
    // Takes the free width, so the count stands at the right edge however short the title is.
    layout->addStretch(1);
    layout->addWidget(toneLabel(count, countTone, 0, false, row, QStringLiteral("count")));
    return row;
}

// Kind, path and heading joined with " · ", empty ones left out.
QString metaLine(std::initializer_list<QString> parts)
{
    // Filtering before the join keeps separators from doubling or trailing: "pov", "a.md" and an
    // empty heading give "pov · a.md". If all parts are empty the result is an empty string.
    QStringList kept;
    for (const QString &part : parts)
        if (!part.isEmpty())
            kept.append(part);
    return kept.join(QStringLiteral(" · "));
}

// The text is handed over whole; shortening it to the width at hand is left to the label.
MiddleElidedLabel *middleElided(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new MiddleElidedLabel(parent);
    label->setObjectName(name);
    styleText(label, ToneColor::secondary, -1);
    label->setFullText(text);
    return label;
}

QToolButton *rowButton(const QString &name, const QString &symbol, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    // An icon does not tell which symbol it was made from, so the name is kept as a property on
    // the button.
    button->setProperty("symbol", symbol);
    button->setIcon(symbolIcon(symbol, toneColor(ToneColor::accent)));
    button->setIconSize(QSize(14, 14));
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    // The button shows an icon without text, so the tool tip also serves as the name that
    // assistive tools read out.
    button->setAccessibleName(toolTip);
    return button;
}

// The title and the meta line of a tag or reference row.
QWidget *entryText(const QString &title, const QString &meta, QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The title wraps onto further lines, whereas the meta line below it goes into an eliding
    // label.
    auto *titleLabel = new WrappedLabel(title, column, WrappedLabel::Hints::fromWidth);
    titleLabel->setObjectName(QStringLiteral("title"));
    styleText(titleLabel, ToneColor::primary, 0, true);
    layout->addWidget(titleLabel);
    layout->addWidget(middleElided(QStringLiteral("meta"), meta, column));
    return column;
}

// The name tells the dividers of the different cards apart.
QFrame *detailDivider(const QString &name, QWidget *parent)
{
    QFrame *divider = hairlineDivider(parent);
    divider->setObjectName(name);
    return divider;
}

// A card drawn from the snapshot; `shown` gives what of it the card shows,
// and a new snapshot that leaves that as it was (a new index of a book
// mostly the same) draws nothing again.
template <typename Fill, typename Shown>
SurfaceFrame *snapshotSection(AppModel &model, const QString &name, QWidget *parent, Fill fill, Shown shown)
{
    // Held by reference in both lambdas below, so the topic must outlive the card. The fill and
    // shown functions are copied into them and may be temporaries of the caller.
    IntelligenceTopic &intelligence = model.intelligence();
    // The snapshot is fetched at each fill, so a rebuild draws the one published by then.
    auto *card = new ProjectOverviewSectionCard(
        [&intelligence, fill](QVBoxLayout *layout, QWidget *content) {
            fill(intelligence.projectIntelligence(), layout, content);
        },
        10, parent);
    card->setObjectName(name);
    // The type is whatever the shown function returns, here a tuple of counts and list slices. It
    // has to own its data and offer == and assignment, because it is kept until a later snapshot
    // is compared with it.
    auto drawn = std::make_shared<decltype(shown(intelligence.projectIntelligence()))>(
        shown(intelligence.projectIntelligence()));
    // With the card as context the connection goes away when the card does. The lambda's captures
    // are const, so the remembered part is changed through the shared pointer.
    QObject::connect(&intelligence, &Topic::changed, card, [card, &intelligence, shown, drawn](const PublishedBase *p) {
        // Other values published by the topic use the same signal and are of no concern to the
        // card.
        if (p != &intelligence.projectIntelligence)
            return;
        // Worked out once, compared, and then moved into place, so the slices are not built a
        // second time.
        auto now = shown(intelligence.projectIntelligence());
        if (now == *drawn)
            return;
        *drawn = std::move(now);
        card->rebuild();
    });
    return card;
}

} // namespace

SurfaceFrame *ProjectOverviewPanel::healthCheckSection(AppModel &model, QWidget *parent)
{
    return snapshotSection(model, QStringLiteral("healthCheckSection"), parent, &healthCheckContent,
                           [](const ProjectIntelligenceSnapshot &snapshot) {
                               // The total is compared beside the slice because the header prints
                               // it. A warning added past the last row shown changes only the
                               // total and still redraws; one replaced there with the total
                               // unchanged does not. mid() returns the whole list when it is
                               // shorter than the limit.
                               return std::tuple(snapshot.warnings.size(), snapshot.warnings.mid(0, shownWarnings));
                           });
}

SurfaceFrame *ProjectOverviewPanel::tagReferenceSection(AppModel &model, QWidget *parent)
{
    // The filling function needs the model as well as the snapshot, for the buttons in the rows,
    // so a lambda stands here where the other sections pass a function directly.
    return snapshotSection(
        model, QStringLiteral("tagReferenceSection"), parent,
        [&model](const ProjectIntelligenceSnapshot &snapshot, QVBoxLayout *layout, QWidget *content) {
            tagReferenceContent(model, snapshot, layout, content);
        },
        [](const ProjectIntelligenceSnapshot &snapshot) {
            // Both totals and both slices are compared, as the header prints the two counts and
            // the body lists the first entries of each.
            return std::tuple(snapshot.tags.size(), snapshot.references.size(), snapshot.tags.mid(0, shownTags),
                              snapshot.references.mid(0, shownReferences));
        });
}

SurfaceFrame *ProjectOverviewPanel::fileIndexSection(AppModel &model, QWidget *parent)
{
    return snapshotSection(model, QStringLiteral("fileIndexSection"), parent, &fileIndexContent,
                           [](const ProjectIntelligenceSnapshot &snapshot) {
                               // The header prints totalFiles and not the length of the list, so
                               // that number is what has to be compared.
                               return std::tuple(snapshot.totalFiles, snapshot.files.mid(0, shownFiles));
                           });
}

QWidget *ProjectOverviewPanel::healthCheckHeader(const ProjectIntelligenceSnapshot &snapshot, QWidget *parent)
{
    // Chooses text and tone together: no warnings give "无风险" in the accent tone, three give "3 项"
    // in the secondary one.
    const bool clear = snapshot.warnings.isEmpty();
    return detailHeader(QStringLiteral("healthCheck.header"), QStringLiteral("stethoscope"), QStringLiteral("健康检查"),
                        clear ? QStringLiteral("无风险")
                              : QString::number(snapshot.warnings.size()) + QStringLiteral(" 项"),
                        clear ? ToneColor::accent : ToneColor::secondary, parent);
}

void ProjectOverviewPanel::healthCheckContent(const ProjectIntelligenceSnapshot &snapshot, QVBoxLayout *layout,
                                              QWidget *parent)
{
    layout->addWidget(healthCheckHeader(snapshot, parent));
    // An empty list gets one row saying so in place of warnings, and the return keeps the loop
    // below from being reached.
    if (snapshot.warnings.isEmpty()) {
        auto *row = new QWidget(parent);
        row->setObjectName(QStringLiteral("healthCheck.allClear"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(4);
        rowLayout->addWidget(symbolLabel(QStringLiteral("checkmark.seal"), ToneColor::accent, 14, row), 0,
                             Qt::AlignTop);
        auto *label = new WrappedLabel(QStringLiteral("当前没有发现重复标签、未解析引用或正文配套文件缺口。"), row,
                                       WrappedLabel::Hints::fromWidth);
        label->setObjectName(QStringLiteral("text"));
        styleText(label, ToneColor::accent, 0);
        rowLayout->addWidget(label, 1);
        layout->addWidget(row);
        return;
    }
    // Limits the rows but not the header's count. std::min deduces a single type for both
    // arguments, so the limit has to be of the same type as size().
    const qsizetype shown = std::min(snapshot.warnings.size(), shownWarnings);
    for (qsizetype i = 0; i < shown; ++i) {
        layout->addWidget(healthWarningRow(snapshot.warnings.at(i), parent));
        // Every warning row is followed by a divider, the last one too.
        layout->addWidget(detailDivider(QStringLiteral("healthCheck.divider"), parent));
    }
}

// Stacks title, path and detail of one warning.
QWidget *ProjectOverviewPanel::healthWarningRow(const ProjectHealthWarning &warning, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("healthCheck.row"));
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    // The level is compared as text, so only exactly this word gives the triangle; any other level
    // gets the info symbol.
    const bool risk = warning.level == QStringLiteral("风险");
    titleRow->addWidget(symbolLabel(risk ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("info.circle"),
                                    ToneColor::primary, 14, row),
                        0, Qt::AlignTop);
    auto *title = new WrappedLabel(warning.title, row, WrappedLabel::Hints::fromWidth);
    title->setObjectName(QStringLiteral("title"));
    styleText(title, ToneColor::primary, 0, true);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);
    // Without a path there is no label at all, so the detail moves up and no blank line is left.
    if (!warning.relativePath.isEmpty())
        layout->addWidget(middleElided(QStringLiteral("path"), warning.relativePath, row));
    auto *detail = new WrappedLabel(warning.detail, row, WrappedLabel::Hints::fromWidth);
    detail->setObjectName(QStringLiteral("detail"));
    styleText(detail, ToneColor::secondary, -1);
    layout->addWidget(detail);
    return row;
}

QWidget *ProjectOverviewPanel::tagReferenceHeader(const ProjectIntelligenceSnapshot &snapshot, QWidget *parent)
{
    // Both numbers are the full counts, so 40 tags and 3 references read "40 标签 · 3 引用" even when
    // fewer rows are listed.
    return detailHeader(QStringLiteral("tagReference.header"), QStringLiteral("tag"), QStringLiteral("标签与引用"),
                        QString::number(snapshot.tags.size()) + QStringLiteral(" 标签 · ") +
                            QString::number(snapshot.references.size()) + QStringLiteral(" 引用"),
                        ToneColor::secondary, parent);
}

void ProjectOverviewPanel::tagReferenceContent(AppModel &model, const ProjectIntelligenceSnapshot &snapshot,
                                               QVBoxLayout *layout, QWidget *parent)
{
    layout->addWidget(tagReferenceHeader(snapshot, parent));
    // The hint on how to write tags appears only when both lists are empty. With one of them
    // filled, the empty one is left out without a word.
    if (snapshot.tags.isEmpty() && snapshot.references.isEmpty()) {
        auto *hint = new WrappedLabel(QStringLiteral("可以在文档里使用 @tag、@pov、@char、@plot、@location 等轻量标记。"
                                                     "总览会建立索引并提示未解析引用。"),
                                      parent, WrappedLabel::Hints::fromWidth);
        hint->setObjectName(QStringLiteral("tagReference.hint"));
        styleText(hint, ToneColor::secondary, 0);
        layout->addWidget(hint);
        return;
    }
    if (!snapshot.tags.isEmpty()) {
        layout->addWidget(toneLabel(QStringLiteral("标签"), ToneColor::secondary, 0, true, parent,
                                    QStringLiteral("tagReference.tags")));
        // The same limit as in the compared slice of tagReferenceSection. If the two differed, a
        // change in a listed tag could go undrawn.
        const qsizetype shown = std::min(snapshot.tags.size(), shownTags);
        for (qsizetype i = 0; i < shown; ++i)
            layout->addWidget(tagRow(model, snapshot.tags.at(i), parent));
    }
    if (!snapshot.references.isEmpty()) {
        // Comes with the references and does not depend on the tags, so it also separates the
        // header from them when there are no tags.
        layout->addWidget(detailDivider(QStringLiteral("tagReference.divider"), parent));
        layout->addWidget(toneLabel(QStringLiteral("引用"), ToneColor::secondary, 0, true, parent,
                                    QStringLiteral("tagReference.references")));
        const qsizetype shown = std::min(snapshot.references.size(), shownReferences);
        for (qsizetype i = 0; i < shown; ++i)
            layout->addWidget(referenceRow(model, snapshot.references.at(i), parent));
    }
}

// Shows one tag with its key as title and its kind, source path and heading beneath. The entry
// text takes the stretch, which leaves the two buttons at the right.
QWidget *ProjectOverviewPanel::tagRow(AppModel &model, const ProjectTagEntry &tag, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("tagReference.tagRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(entryText(tag.key, metaLine({tag.kind, tag.sourceRelativePath, tag.heading}), row), 1);
    QToolButton *open = rowButton(QStringLiteral("openSource"), QStringLiteral("arrow.up.right.square"),
                                  QStringLiteral("打开标签来源"), row);
    QToolButton *locate =
        rowButton(QStringLiteral("locate"), QStringLiteral("book.closed"), QStringLiteral("定位 Story Bible"), row);
    // The tag is captured by value because the parameter refers into a snapshot that may have been
    // replaced by the time of the click. The model is held by reference and must outlive the row.
    QObject::connect(open, &QToolButton::clicked, row, [&model, tag] { model.intelligence().openTagSource(tag); });
    // Only the key is needed to find the entry, so only the key is copied.
    QObject::connect(locate, &QToolButton::clicked, row,
                     [&model, key = tag.key] { model.intelligence().locateStoryBibleEntry(key); });
    layout->addWidget(open);
    layout->addWidget(locate);
    return row;
}

// Laid out like a tag row, with a symbol in front that tells whether the reference was resolved.
QWidget *ProjectOverviewPanel::referenceRow(AppModel &model, const ProjectReferenceEntry &reference, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("tagReference.referenceRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // A resolved reference gets a check mark in the accent tone, an unresolved one a question mark
    // in orange.
    QLabel *status =
        symbolLabel(reference.resolved ? QStringLiteral("checkmark.circle") : QStringLiteral("questionmark.circle"),
                    reference.resolved ? ToneColor::accent : ToneColor::orange, 18, row);
    status->setObjectName(QStringLiteral("status"));
    // Keeps the tone readable as a number on the label, since the drawn symbol does not give it
    // back. The condition must stay the same as the one that picks the symbol's tone.
    status->setProperty("tone", int(reference.resolved ? ToneColor::accent : ToneColor::orange));
    layout->addWidget(status);
    // Puts the reference back into the form of a tag in the text: keyword "char" and target "Lin"
    // give "@char: Lin".
    layout->addWidget(entryText(u'@' + reference.keyword + QStringLiteral(": ") + reference.target,
                                metaLine({reference.sourceRelativePath, reference.heading}), row),
                      1);
    QToolButton *open = rowButton(QStringLiteral("openSource"), QStringLiteral("arrow.up.right.square"),
                                  QStringLiteral("打开引用来源"), row);
    QToolButton *locate =
        rowButton(QStringLiteral("locate"), QStringLiteral("book.closed"), QStringLiteral("定位 Story Bible"), row);
    // Copies the whole reference for the same reason as in tagRow: the click can come after the
    // snapshot has changed.
    QObject::connect(open, &QToolButton::clicked, row,
                     [&model, reference] { model.intelligence().openReferenceSource(reference); });
    // The target, not the keyword, is what is looked up in the Story Bible.
    QObject::connect(locate, &QToolButton::clicked, row,
                     [&model, target = reference.target] { model.intelligence().locateStoryBibleEntry(target); });
    layout->addWidget(open);
    layout->addWidget(locate);
    return row;
}

QWidget *ProjectOverviewPanel::fileIndexHeader(const ProjectIntelligenceSnapshot &snapshot, QWidget *parent)
{
    // Takes the total from the snapshot's own field, which is not derived here from the list of
    // files.
    return detailHeader(QStringLiteral("fileIndex.header"), QStringLiteral("doc.on.doc"), QStringLiteral("文件索引"),
                        QString::number(snapshot.totalFiles) + QStringLiteral(" 个文本"), ToneColor::secondary, parent);
}

void ProjectOverviewPanel::fileIndexContent(const ProjectIntelligenceSnapshot &snapshot, QVBoxLayout *layout,
                                            QWidget *parent)
{
    layout->addWidget(fileIndexHeader(snapshot, parent));
    // With no files the loop does not run and the card consists of its header alone.
    const qsizetype shown = std::min(snapshot.files.size(), shownFiles);
    for (qsizetype i = 0; i < shown; ++i)
        layout->addWidget(indexedFileRow(snapshot.files.at(i), parent));
}

// Places the role symbol beside two lines of text, the title and a line with role, word count and
// path.
QWidget *ProjectOverviewPanel::indexedFileRow(const ProjectIndexedFile &file, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("fileIndex.row"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel *symbol = symbolLabel(fileRoleSymbol(file.role), ToneColor::accent, 18, row);
    symbol->setObjectName(QStringLiteral("role"));
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    QLabel *title = toneLabel(file.title, ToneColor::primary, 0, true, row, QStringLiteral("title"));
    // Keeps the title on one line, unlike the wrapping titles of the other cards.
    title->setWordWrap(false);
    column->addWidget(title);
    // Joined by hand and not by metaLine, so an empty part would leave its separator standing. A
    // role "正文" with 1200 words in "a.md" reads "正文 · 1200 字词 · a.md".
    column->addWidget(middleElided(QStringLiteral("meta"),
                                   file.role + QStringLiteral(" · ") + QString::number(file.wordCount) +
                                       QStringLiteral(" 字词 · ") + file.relativePath,
                                   row));
    // The column takes the remaining width, which the path in the second line can use.
    layout->addLayout(column, 1);
    return row;
}

// Maps a role to a symbol by exact comparison, so the words here must match those the index puts
// into a file's role.
QString ProjectOverviewPanel::fileRoleSymbol(const QString &role)
{
    if (role == QStringLiteral("正文"))
        return QStringLiteral("text.book.closed");
    if (role == QStringLiteral("细纲"))
        return QStringLiteral("list.bullet.rectangle");
    if (role == QStringLiteral("交接记录"))
        return QStringLiteral("arrow.triangle.2.circlepath");
    if (role == QStringLiteral("资料总汇"))
        return QStringLiteral("books.vertical");
    if (role == QStringLiteral("设定/笔记"))
        return QStringLiteral("book.closed");
    // A role not listed above, an empty one included, falls back to the plain document symbol.
    return QStringLiteral("doc.text");
}
