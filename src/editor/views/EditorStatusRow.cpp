/*
 * Builds the row's labels once, collects them in a leading and a trailing group, and refills them
 * whenever the editor or the vault publishes a change. refresh() sets texts and visibility and
 * ends in arrange(), which compares the groups' natural widths with the row's width and puts them
 * side by side or one under the other. A resize enters at arrange() directly, since no text
 * depends on the width. The outer layout and both groups must exist before the first refresh().
 */
#include "editor/views/EditorStatusRow.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "editor/views/ElidedLabel.h"
#include "editor/EditorTopic.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"
#include "vault/VaultTopic.h"

namespace {

// A whole style sheet rather than a colour: refresh() swaps it with an empty string on the save
// state to turn the orange on and off.
const QString kOrange = QStringLiteral("color: #e8750a;");

// A label after its symbol, in the label's colour; hiding the item hides both.
QWidget *withSymbol(const QString &symbol, ToneColor tone, QWidget *label, QWidget *parent)
{
    auto *item = new QWidget(parent);
    item->setObjectName(label->objectName() + QStringLiteral("Item"));
    auto *row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(symbolLabel(symbol, tone, 14, item), 0, Qt::AlignVCenter);
    label->setParent(item);
    // The stretch gives spare width to the label, so the symbol keeps its size and the text takes
    // what is left.
    row->addWidget(label, 1, Qt::AlignVCenter);
    return item;
}

QWidget *groupOf(std::initializer_list<QWidget *> items, QWidget *parent)
{
    auto *group = new QWidget(parent);
    auto *row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(EditorStatusRow::kSpacing);
    for (QWidget *item : items)
        row->addWidget(item, 0, Qt::AlignVCenter);
    return group;
}

} // namespace

EditorStatusRow::EditorStatusRow(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    m_length = new QLabel(this);
    m_diskStatus = new QLabel(this);
    m_diskStatus->setStyleSheet(kOrange);
    m_location = new ElidedLabel(Qt::ElideMiddle, this);
    m_format = new QLabel(this);
    m_reload = new QPushButton(symbolIcon(QStringLiteral("arrow.clockwise"), toneColor(ToneColor::orange)),
                               QStringLiteral("重载磁盘版本"), this);
    m_reload->setProperty("symbol", QStringLiteral("arrow.clockwise"));
    m_reload->setFlat(true);
    m_reload->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #e8750a; }"));
    m_reload->setToolTip(QStringLiteral("放弃当前编辑区缓存并重新载入磁盘上的最新文件；有未保存内容时会先确认。"));
    m_reload->setCursor(Qt::PointingHandCursor);
    m_saveState = new QLabel(this);
    QFont saveFont = m_saveState->font();
    saveFont.setWeight(QFont::Medium);
    m_saveState->setFont(saveFont);
    m_saveState->setForegroundRole(QPalette::PlaceholderText);

    // Names are set before withSymbol() runs, because it builds the item's name from the label's:
    // "location" gives "locationItem".
    m_length->setObjectName(QStringLiteral("length"));
    m_length->setToolTip(QStringLiteral("全文字符：含标题、标点、空格和换行；章节卡的“字”只数正文的非空白字符。"));
    m_diskStatus->setObjectName(QStringLiteral("diskStatus"));
    m_location->setObjectName(QStringLiteral("location"));
    m_format->setObjectName(QStringLiteral("format"));
    m_diskStatusItem = withSymbol(QStringLiteral("exclamationmark.arrow.triangle.2.circlepath"), ToneColor::orange,
                                  m_diskStatus, this);
    m_locationItem = withSymbol(QStringLiteral("clock"), ToneColor::secondary, m_location, this);
    m_leading = groupOf({withSymbol(QStringLiteral("textformat.size"), ToneColor::secondary, m_length, this),
                         m_diskStatusItem, m_locationItem},
                        this);
    m_trailing =
        groupOf({withSymbol(QStringLiteral("shippingbox"), ToneColor::secondary, m_format, this), m_reload, m_saveState},
                this);

    connect(m_reload, &QPushButton::clicked, this,
            [this] { m_model.editor().reloadFromDisk(true, QStringLiteral("已重新加载磁盘版本")); });
    // Any published change of the editor or the vault may change a line of the row.
    connect(&m_model.editor(), &Topic::changed, this, &EditorStatusRow::refresh);
    connect(&m_model.vault(), &Topic::changed, this, &EditorStatusRow::refresh);
    // Must exist before refresh(), whose last step is arrange(), which adds the inner layout to
    // it.
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    refresh();
    arrange(width());
}

bool EditorStatusRow::fitsOneLine(int leadingWidth, int trailingWidth, int availableWidth)
{
    // With groups of 200 and 150 and the gap of 10 the line needs 360: a width of 360 still fits,
    // 359 stacks.
    return leadingWidth + kSpacing + trailingWidth <= availableWidth;
}

void EditorStatusRow::refresh()
{
    const EditorTopic &editor = m_model.editor();
    // Every character of the editor's text, a measure of its own: its label
    // says so, apart from the chapter's 字 of the cards.
    m_length->setText(QString::number(editor.editorTextCharacterCount) + QStringLiteral(" 字符"));
    // One flag drives both the warning and the reload button, so they appear and vanish together.
    const bool external = editor.currentFileHasExternalChanges();
    m_diskStatusItem->setVisible(external);
    m_diskStatus->setText(editor.currentFileDiskStatus());
    m_reload->setVisible(external);
    const QString url = editor.selectedURL();
    m_locationItem->setVisible(!url.isEmpty());
    // The cast holds because the constructor creates m_location as an ElidedLabel. The last-saved
    // text wins; the vault path is the fallback while that text is empty.
    static_cast<ElidedLabel *>(m_location)
        ->setFullText(editor.lastSavedInfo().isEmpty() ? m_model.vault().vaultRelativePath(url)
                                                       : editor.lastSavedInfo());
    // The plain-file case is tested first, so such a file shows the migration hint whichever
    // renderer is in effect; the renderer's name comes only after that.
    const auto renderer = editor.effectivePreviewRenderer();
    if (editor.isPlainFileWithAutomaticRenderer())
        m_format->setText(QStringLiteral("旧文件兼容版式随 .norvelle 迁移"));
    else if (renderer == EditorPreviewRenderer::typst)
        m_format->setText(QStringLiteral("Typst"));
    else if (renderer == EditorPreviewRenderer::markdown)
        m_format->setText(QStringLiteral("Markdown"));
    else
        m_format->setText(QStringLiteral("编辑器就绪"));
    const bool dirty = editor.isDirty();
    m_saveState->setText(dirty ? QStringLiteral("未保存") : QStringLiteral("已同步"));
    // The empty style sheet removes the orange, and the placeholder colour role set in the
    // constructor shows again.
    m_saveState->setStyleSheet(dirty ? kOrange : QString());
    // New texts and hidden items change the groups' widths without any resize event, so the fit is
    // checked here too.
    arrange(width());
}

void EditorStatusRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

void EditorStatusRow::arrange(int width)
{
    const bool stacked = !fitsOneLine(m_leading->sizeHint().width(), m_trailing->sizeHint().width(), width);
    // Nothing is rebuilt while the arrangement stays the same. On the first call m_inner is still
    // null, so a layout is built whatever m_stacked says.
    if (m_inner && stacked == m_stacked)
        return;
    m_stacked = stacked;
    // The outer layout stays: this can run inside its own activation, so
    // only the inner one is swapped.
    if (m_inner) {
        // Taken out of the outer layout before it is deleted. Deleting a layout leaves its widgets
        // alive: both groups remain children of the row and go into the next layout.
        m_outer->removeItem(m_inner);
        delete m_inner;
    }
    QBoxLayout *box = nullptr;
    if (stacked) {
        box = new QVBoxLayout;
        box->setSpacing(kStackedSpacing);
        box->addWidget(m_leading, 0, Qt::AlignLeft);
        box->addWidget(m_trailing, 0, Qt::AlignLeft);
    } else {
        box = new QHBoxLayout;
        box->setSpacing(kSpacing);
        box->addWidget(m_leading, 0, Qt::AlignVCenter);
        // The stretch takes the spare width and pushes the trailing group to the right edge.
        box->addStretch(1);
        box->addWidget(m_trailing, 0, Qt::AlignVCenter);
    }
    m_inner = box;
    // The box was created without a parent; from here the outer layout owns it.
    m_outer->addLayout(box);
}
