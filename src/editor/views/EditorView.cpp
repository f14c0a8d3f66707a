/*
 * Builds the editor column (header, chapter bar, toolbars, work surface, status row) as one page
 * of a stack whose other page is a container workspace, and keeps both in step with the model. The
 * topics' changed signals lead to refreshHeader, refreshSlots or showContainerOrEditor, which read
 * the model afresh instead of taking a value from the signal. User actions run the other way:
 * buttons, segments and save keys call or write to the topics, and the display follows from their
 * signals. refreshHeader ends in relayout, which also runs on every resize and picks a one-row or
 * two-row header from measured widths. The refresh methods use the header, slot and work surface
 * without null checks, so the constructor creates these before it sets bars or connects signals.
 */
#include "editor/views/EditorView.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorSurfaceChoice.h"
#include "editor/EditorTopic.h"
#include "editor/views/ChapterActionBar.h"
#include "editor/views/EditorButtonLabel.h"
#include "editor/views/EditorStatusRow.h"
#include "editor/views/EditorToolbarViews.h"
#include "editor/views/EditorWorkSurfaceView.h"
#include "intelligence/IntelligenceTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "typst/TypstTopic.h"
#include "ui/threadboard/ContainerWorkspaceViews.h"
#include "vault/VaultTopic.h"

namespace {

const QString kThreadboardTitle = QStringLiteral("Threadboard");
const QString kThreadboardSymbol = QStringLiteral("rectangle.grid.2x2");
const QString kSaveTitle = QStringLiteral("保存");
const QString kSaveSymbol = QStringLiteral("square.and.arrow.down");
const QString kSaveAsTitle = QStringLiteral("另存为");
const QString kSaveAsSymbol = QStringLiteral("square.and.arrow.down.on.square");

// The size is derived from the application font, not the widget's own, so repeated calls do not
// shrink the text further. With a base of 10 points, mini gives 8 and small gives 9.
void setControlSize(QWidget *widget, EditorColumnLayout::ControlSize size)
{
    const bool mini = size == EditorColumnLayout::ControlSize::mini;
    widget->setProperty("controlSize", mini ? QStringLiteral("mini") : QStringLiteral("small"));
    QFont font = widget->font();
    // pointSizeF() is -1 for a font set in pixels; 10 stands in so that the subtraction below
    // stays positive.
    const qreal base = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10;
    font.setPointSizeF(mini ? base - 2 : base - 1);
    widget->setFont(font);
}

QToolButton *borderedButton(QWidget *parent, const QString &name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Without auto-raise the frame is drawn all the time, not just under the mouse.
    button->setAutoRaise(false);
    return button;
}

} // namespace

EditorView::EditorView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("editorView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    m_column = new QWidget(m_stack);
    m_column->setObjectName(QStringLiteral("editorColumn"));
    m_columnLayout = new QVBoxLayout(m_column);
    // The first page added becomes the current one, so the column shows until
    // showContainerOrEditor switches to a workspace.
    m_stack->addWidget(m_column);

    buildHeader();
    m_columnLayout->addWidget(m_header);

    // The chapter action bar sits on the shell's surface, at least 34 tall.
    m_chapterBarSlot = new SurfaceFrame(m_column);
    m_chapterBarSlot->setObjectName(QStringLiteral("chapterActionBarSlot"));
    // The bar draws its own fill, corners, hairline and padding.
    m_chapterBarSlot->setSurface(Qt::transparent, 0, Qt::transparent, 0, 0);
    m_chapterBarSlot->setMinimumHeight(34);
    // The constructor installs the layout on the slot, so layout() is non-null here and in
    // setChapterActionBar.
    new QVBoxLayout(m_chapterBarSlot);
    m_chapterBarSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_chapterBarSlot->hide();
    m_columnLayout->addWidget(m_chapterBarSlot);
    // Toolbar slots: the source toolbar or the rich format toolbar is placed
    // at this index by setSourceToolbar / setRichFormatToolbar.

    m_workSurface = new EditorWorkSurfaceView(model, m_column);
    // The only row with a stretch factor: it takes the spare height while the other rows keep
    // theirs.
    m_columnLayout->addWidget(m_workSurface, 1);
    m_statusRow = new EditorStatusRow(model, m_column);
    m_statusRow->setMinimumHeight(22);
    QFont caption2 = m_statusRow->font();
    caption2.setPointSizeF((caption2.pointSizeF() > 0 ? caption2.pointSizeF() : 10) - 2);
    m_statusRow->setFont(caption2);
    m_statusRow->setForegroundRole(QPalette::PlaceholderText);
    m_columnLayout->addWidget(m_statusRow);

    // The bars above the text: the chapter's actions, and the source or the format toolbar.
    setChapterActionBar(new ChapterActionBar(model, m_chapterBarSlot));
    setSourceToolbar(new EditorSourceToolbar(model, m_column));
    auto *formatBar = new EditorRichFormatToolbar(model, m_column);
    formatBar->setFontFamilies(EditorRichFormatToolbar::defaultFontFamilies());
    setRichFormatToolbar(formatBar);

    // The property pointer is compared by address to learn which published value changed. A mode
    // change runs onEditorModeChanged first, so the live text is flushed before the header and
    // slots are refreshed.
    connect(&model.editor(), &Topic::changed, this, [this](const PublishedBase *property) {
        const EditorTopic &editor = m_model.editor();
        if (property == &editor.editorMode)
            onEditorModeChanged();
        if (property == &editor.selectedURL || property == &editor.isDirty || property == &editor.richTextStatus ||
            property == &editor.editorPreviewRendererOverride || property == &editor.editorMode) {
            refreshHeader();
            refreshSlots();
        }
    });
    connect(&model.chapters(), &Topic::changed, this, [this](const PublishedBase *property) {
        const ChaptersTopic &chapters = m_model.chapters();
        // A container selection only switches the stack page; the header and slots do not depend
        // on it.
        if (property == &chapters.selectedContainerURL) {
            showContainerOrEditor();
        } else if (property == &chapters.editorReturnContainerURL || property == &chapters.currentChapterContext ||
                   property == &chapters.editorChapterWorkflowSnapshot) {
            refreshHeader();
            refreshSlots();
        }
    });
    connect(&model.typst(), &Topic::changed, this, [this](const PublishedBase *property) {
        // The compile status is the badge text of a saved file whose effective renderer is Typst.
        if (property == &m_model.typst().typstCompileStatus)
            refreshHeader();
    });
    connect(&model.vault(), &Topic::changed, this, [this](const PublishedBase *property) {
        // The subtitle shows the file's path as the vault topic makes it relative, so a new root
        // calls for a new header.
        if (property == &m_model.vault().projectRoot)
            refreshHeader();
    });
    // The owners of the completion sources raise the data revision when these change.
    connect(&model.intelligence(), &Topic::changed, this, [this](const PublishedBase *property) {
        // New intelligence data recomputes the completions, while a new payload is only handed to
        // the work surface. Recomputing on a payload change as well could make the refresh trigger
        // itself.
        if (property == &m_model.intelligence().projectIntelligence)
            refreshReferenceCompletions();
        else if (property == &m_model.intelligence().referenceCompletionsPayload)
            m_workSurface->applyReferenceCompletions();
    });
    connect(&model.novelSettings(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.novelSettings().novelSettings)
            refreshReferenceCompletions();
    });

    // The writing editor's page takes every key it is given, Ctrl+S included,
    // before the menu's shortcuts are looked at: keys for a widget inside
    // the column are looked at here first.
    qApp->installEventFilter(this);

    // The view may not have its final width yet; resizeEvent measures again once it is given one.
    m_metrics = NORVELLEEditorMetrics{qreal(width())};
    m_layout = EditorColumnLayout::forMetrics(m_metrics);
    showContainerOrEditor();
    refreshHeader();
    refreshSlots();
    relayout(true);
}

// The widgets are children of this view, so Qt deletes them with it.
EditorView::~EditorView() = default;

// Creates the header's widgets but gives m_header no layout. arrangeHeader supplies that later and
// can replace it without rebuilding a widget.
void EditorView::buildHeader()
{
    m_header = new QWidget(m_column);
    m_header->setObjectName(QStringLiteral("editorHeader"));
    // 17/32 is the symbol's share of the tile: 17 in a tile of 32. relayout replaces both numbers
    // with those of the current layout.
    m_iconTile = new NORVELLEGlassIconTile(QStringLiteral("doc.text"), 32, toneColor(ToneColor::accent), true,
                                           17.0 / 32.0, m_header);
    m_titleBlock = new QWidget(m_header);
    auto *titles = new QVBoxLayout(m_titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    m_title = new MiddleElidedLabel(m_titleBlock);
    m_title->setObjectName(QStringLiteral("editorTitle"));
    styleText(m_title, ToneColor::primary, 1, true);
    m_subtitle = new MiddleElidedLabel(m_titleBlock);
    m_subtitle->setObjectName(QStringLiteral("editorSubtitle"));
    styleText(m_subtitle, ToneColor::secondary, -1);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    // With the Ignored policy a long title cannot force the header wider: the block takes the
    // width left over and the labels elide in the middle.
    m_titleBlock->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_threadboard = borderedButton(m_header, QStringLiteral("editorThreadboardButton"));
    connect(m_threadboard, &QToolButton::clicked, this, [this] {
        // Read at the time of the click, so the button leads to the present return folder and does
        // nothing when there is none.
        const QString folder = m_model.chapters().editorReturnContainerURL();
        if (!folder.isEmpty())
            m_model.chapters().openContainer(folder);
    });

    m_picker = new QWidget(m_header);
    m_picker->setObjectName(QStringLiteral("editor.modePicker"));
    m_picker->setAccessibleName(QStringLiteral("编辑模式"));
    auto *segments = new QHBoxLayout(m_picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_modeGroup = new QButtonGroup(m_picker);
    m_modeGroup->setExclusive(true);
    // `title` is the visible text, while `raw` only goes into the object name: the first segment
    // reads "写作" but is named "editor.mode.编辑". Lookups by object name need the raw form.
    const struct {
        RichEditorMode mode;
        QString title;
        QString symbol;
        QString raw;
    } modes[] = {{RichEditorMode::edit, QStringLiteral("写作"), QStringLiteral("pencil"), QStringLiteral("编辑")},
                 {RichEditorMode::preview, QStringLiteral("预览"), QStringLiteral("eye"), QStringLiteral("展示")}};
    for (const auto &mode : modes) {
        auto *segment = borderedButton(m_picker, QStringLiteral("editor.mode.") + mode.raw);
        segment->setCheckable(true);
        segment->setText(mode.title);
        segment->setIcon(symbolIcon(mode.symbol));
        segment->setProperty("symbol", mode.symbol);
        segment->setAccessibleName(QStringLiteral("编辑模式：") + mode.title);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segments->addWidget(segment, 1);
        // The enum's integer value is the button id. refreshHeader finds the segment by the same
        // cast, and the click handler below casts the id back.
        m_modeGroup->addButton(segment, int(mode.mode));
        (mode.mode == RichEditorMode::edit ? m_writeSegment : m_previewSegment) = segment;
    }
    // idClicked comes from a click and not from setChecked, so refreshHeader can move the check
    // mark without calling chooseEditorMode again.
    connect(m_modeGroup, &QButtonGroup::idClicked, this, [this](int id) { chooseEditorMode(RichEditorMode(id)); });

    m_badge = new NORVELLEStatusBadge(m_header);
    m_badge->setObjectName(QStringLiteral("editorStatusBadge"));

    m_saveGroup = new QWidget(m_header);
    auto *saves = new QHBoxLayout(m_saveGroup);
    saves->setContentsMargins(0, 0, 0, 0);
    saves->setSpacing(EditorColumnLayout::kSaveGroupSpacing);
    m_save = borderedButton(m_saveGroup, QStringLiteral("editorSaveButton"));
    m_saveAs = borderedButton(m_saveGroup, QStringLiteral("editorSaveAsButton"));
    saves->addWidget(m_save);
    saves->addWidget(m_saveAs);
    // eventFilter clicks these same two buttons for the save keys, so mouse and keyboard share one
    // path.
    connect(m_save, &QToolButton::clicked, this, [this] { m_model.editor().saveCurrentFile(); });
    connect(m_saveAs, &QToolButton::clicked, this, [this] { m_model.editor().saveCurrentFileAs(); });
}

// The chapter context wins over the file name, and the placeholder comes last. A return folder is
// put in front of whichever was chosen: a folder displayed as "Part 1" with a.md open and no
// chapter context gives "Part 1 > a.md".
QString EditorView::headerTitle(AppModel &model)
{
    const ChaptersTopic &chapters = model.chapters();
    const QString url = model.editor().selectedURL();
    QString title;
    if (chapters.currentChapterContext())
        title = chapters.currentChapterContext()->chapterDisplayLabel();
    else if (!url.isEmpty())
        title = lastPathComponent(url);
    else
        title = QStringLiteral("未打开文件");
    const QString folder = chapters.editorReturnContainerURL();
    if (!folder.isEmpty())
        title = chapters.containerDisplayName(folder) + QStringLiteral(" > ") + title;
    return title;
}

// Follows the same precedence as headerTitle, so both lines describe the same thing: chapter
// context, then open file, then a hint on how to begin.
QString EditorView::headerSubtitle(AppModel &model)
{
    const auto &context = model.chapters().currentChapterContext();
    if (context)
        return context->documentRole + QStringLiteral(" · ") + context->relativePath;
    const EditorTopic &editor = model.editor();
    if (!editor.selectedURL().isEmpty())
        return editor.documentModeLabel() + QStringLiteral(" · ") +
               model.vault().vaultRelativePath(editor.selectedURL());
    return QStringLiteral("从左侧选择一个文件，或先新开一章。");
}

// The order of the checks is the priority. A Typst file with unsaved changes shows "未保存"; its
// compile status appears only once it is no longer dirty.
EditorView::StatusBadge EditorView::statusBadge(AppModel &model)
{
    const EditorTopic &editor = model.editor();
    if (editor.selectedURL().isEmpty())
        return {QStringLiteral("未打开文件"), QStringLiteral("doc.badge.questionmark"), ToneColor::secondary};
    if (editor.isDirty())
        return {QStringLiteral("未保存"), QStringLiteral("exclamationmark.circle.fill"), ToneColor::orange};
    // The renderer is optional, and an empty optional never equals a value, so a file without a
    // preview renderer falls through to the rich-text status.
    if (editor.effectivePreviewRenderer() == EditorPreviewRenderer::typst)
        return {model.typst().typstCompileStatus(), QStringLiteral("doc.richtext"), ToneColor::blue};
    return {editor.richTextStatus(), QStringLiteral("checkmark.circle.fill"), ToneColor::secondary};
}

// Takes ownership of the bar through the slot's layout and deletes the previous one at once, so
// the current bar must not be passed in again. Null leaves the slot empty, and refreshSlots then
// hides it.
void EditorView::setChapterActionBar(QWidget *bar)
{
    delete m_chapterBar;
    m_chapterBar = bar;
    if (bar)
        m_chapterBarSlot->layout()->addWidget(bar);
    refreshSlots();
}

// The index is looked up on each call because every inserted toolbar moves the work surface down.
// At construction the header is at 0, the chapter slot at 1 and the surface at 2: the source bar
// goes in at 2, then the rich bar at 3, which leaves the surface at 4. The old toolbar is deleted
// first, which also takes it out of the layout; null just removes it.
void EditorView::setSourceToolbar(QWidget *toolbar)
{
    delete m_sourceToolbar;
    m_sourceToolbar = toolbar;
    if (toolbar)
        m_columnLayout->insertWidget(m_columnLayout->indexOf(m_workSurface), toolbar);
    refreshSlots();
}

void EditorView::setRichFormatToolbar(QWidget *toolbar)
{
    delete m_richToolbar;
    m_richToolbar = toolbar;
    if (toolbar)
        m_columnLayout->insertWidget(m_columnLayout->indexOf(m_workSurface), toolbar);
    refreshSlots();
}

// An empty selected folder means the editor column, and any other value means the workspace for
// that folder. The workspace is created on first need and dropped on return to the column.
void EditorView::showContainerOrEditor()
{
    const QString folder = m_model.chapters().selectedContainerURL();
    if (folder.isEmpty()) {
        if (m_container) {
            // Deletion is deferred so that a handler of the workspace that led here can still
            // return. The pointer is cleared at once, so a later call creates a new workspace
            // instead of using the dying one.
            m_container->deleteLater();
            m_container = nullptr;
        }
        // Has to be read before the page is switched, since afterwards the column is always the
        // current widget.
        const bool returning = m_stack->currentWidget() != m_column;
        m_stack->setCurrentWidget(m_column);
        // Back from a Threadboard: the column comes on screen again.
        if (returning && isVisible())
            refreshReferenceCompletions();
        return;
    }
    // A change from one folder to another reuses the workspace. The new folder is standardized
    // before the comparison, so the one already shown is not set again.
    if (!m_container) {
        m_container = new ContainerWorkspaceView(m_model, folder, m_stack);
        m_stack->addWidget(m_container);
    } else if (m_container->containerURL() != standardizedPath(folder)) {
        // The shown workspace takes the new folder: its cards stay until the new load is in.
        m_container->setContainerURL(folder);
    }
    m_stack->setCurrentWidget(m_container);
}

// Sets the texts, the badge and the Threadboard button's visibility before relayout, which
// measures all of them to choose the header's arrangement.
void EditorView::refreshHeader()
{
    m_title->setFullText(headerTitle(m_model));
    m_subtitle->setFullText(headerSubtitle(m_model));
    const StatusBadge badge = statusBadge(m_model);
    m_badge->setBadge(badge.text, badge.symbol, badge.tint);
    const QString folder = m_model.chapters().editorReturnContainerURL();
    m_threadboard->setVisible(!folder.isEmpty());
    m_threadboard->setToolTip(folder.isEmpty()
                                  ? QString()
                                  : QStringLiteral("回到 ") + m_model.chapters().containerDisplayName(folder) +
                                        QStringLiteral(" 的 Threadboard（章节工程板）"));
    // A mode changed elsewhere in the model moves the check mark here. button() returns null for
    // an id that has no segment, hence the test.
    QAbstractButton *segment = m_modeGroup->button(int(m_model.editor().editorMode()));
    if (segment && !segment->isChecked())
        segment->setChecked(true);
    relayout(true);
}

// At most one toolbar shows. With an effective renderer it is the source bar, whatever the mode;
// without one it is the rich bar, except in preview mode, where neither shows.
void EditorView::refreshSlots()
{
    const EditorTopic &editor = m_model.editor();
    // Both are needed: a bar set in the slot and a workflow snapshot that is available.
    m_chapterBarSlot->setVisible(m_chapterBar && m_model.chapters().editorChapterWorkflowSnapshot().isAvailable);
    const bool renderer = editor.effectivePreviewRenderer().has_value();
    if (m_sourceToolbar)
        m_sourceToolbar->setVisible(renderer);
    if (m_richToolbar)
        m_richToolbar->setVisible(!renderer && editor.editorMode() != RichEditorMode::preview);
}

// Installed on the application, so it sees the events of every object and must pass on whatever is
// not a save key for the column. Returning true ends the event's delivery.
bool EditorView::eventFilter(QObject *watched, QEvent *event)
{
    // The cheapest test comes first, because this runs for every event in the application.
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    // Every object's keys come here, the web engine's own too (built without
    // run-time type information; the sanitizer build suppresses its type
    // check in this function for that reason).
    if (!watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    // The isWidgetType() test above is what makes this static_cast valid.
    auto *widget = static_cast<QWidget *>(watched);
    // The column is not visible while a workspace is the current page, so the save keys are left
    // alone there. Widgets in other windows fail the ancestor test.
    if (!m_column->isVisible() || !m_column->isAncestorOf(widget))
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const QKeyCombination combination = key->keyCombination();
    QToolButton *button = nullptr;
    // The whole combination is compared, so a further modifier such as Alt makes it a different
    // key that passes through.
    if (combination == QKeyCombination(Qt::ControlModifier, Qt::Key_S))
        button = m_save;
    else if (combination == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S))
        button = m_saveAs;
    if (!button)
        return QWidget::eventFilter(watched, event);
    // Claimed as an override, the key comes to the focus widget as a key
    // press (no second save through the menu's shortcut), and is taken here.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    // click() runs the same handler as the mouse. On a disabled button it does nothing, yet the
    // key is still consumed.
    button->click();
    return true;
}

void EditorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Not forced: margins and control sizes are redone only when the compact state changes, but
    // the header is measured at each new width.
    relayout();
}

void EditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loads the completions the first time the column is on screen. If a workspace is the current
    // page at that moment the flag stays false, and showContainerOrEditor refreshes on the return
    // to the column.
    if (!m_columnShownBefore && m_stack->currentWidget() == m_column) {
        m_columnShownBefore = true;
        refreshReferenceCompletions();
    }
}

// The order matters: control sizes change the fonts, fonts and labels change the size hints, and
// the hints decide the arrangement. `force` redoes the first part even when the compact state is
// unchanged.
void EditorView::relayout(bool force)
{
    const NORVELLEEditorMetrics metrics{qreal(width())};
    // Compared before m_metrics is overwritten, or the change would never be seen.
    const bool compactChanged = metrics.isCompact() != m_metrics.isCompact();
    m_metrics = metrics;
    // m_arranged is false until arrangeHeader has run once, so the first call does the full setup
    // even without `force`.
    if (compactChanged || force || !m_arranged) {
        m_layout = EditorColumnLayout::forMetrics(metrics);
        m_columnLayout->setSpacing(m_layout.rowSpacing);
        m_columnLayout->setContentsMargins(m_layout.horizontalPadding, m_layout.verticalPadding,
                                           m_layout.horizontalPadding, m_layout.verticalPadding);
        m_iconTile->setTile(m_layout.iconTileSize, m_layout.iconSymbolScale);
        m_picker->setFixedWidth(m_layout.pickerWidth);
        applyControlSize();
    }
    // The width is passed on at every call, not just when the compact state changes. The setters
    // accept any QWidget as a bar, so a null bar or one of another class casts to null and is
    // skipped.
    m_workSurface->setMetrics(metrics);
    if (auto *bar = qobject_cast<ChapterActionBar *>(m_chapterBar))
        bar->setMetrics(metrics);
    if (auto *bar = qobject_cast<EditorSourceToolbar *>(m_sourceToolbar))
        bar->setMetrics(metrics);
    if (auto *bar = qobject_cast<EditorRichFormatToolbar *>(m_richToolbar))
        bar->setMetrics(metrics);

    // The one-row header as it would be, with its titles as the width allows.
    applyButtonLabels(m_layout.buttonTitles);
    EditorColumnLayout::HeaderWidths widths;
    widths.iconTile = m_layout.iconTileSize;
    // The block must hold both lines, so the wider one counts. These are the wished-for widths,
    // before any eliding.
    widths.titleBlock = qMax(m_title->sizeHint().width(), m_subtitle->sizeHint().width());
    // isHidden() tells whether the button itself was hidden. isVisible() would also be false while
    // the window is not yet shown, and the button's width would be left out.
    widths.threadboardButton = m_threadboard->isHidden() ? 0 : m_threadboard->sizeHint().width();
    widths.picker = m_layout.pickerWidth;
    widths.badge = badgeReserveWidth();
    widths.saveGroup = m_saveGroup->sizeHint().width();
    // The space offered is the view's width less the padding on both sides: a width of 600 with a
    // padding of 12 leaves 576.
    const auto arrangement =
        EditorColumnLayout::headerArrangement(widths, int(metrics.width) - 2 * m_layout.horizontalPadding);
    // Two rows drop the button titles. The next call restores them before measuring, so the choice
    // rests on the titled widths each time and the header does not flip back because its buttons
    // became narrower.
    if (arrangement == EditorColumnLayout::HeaderArrangement::twoRows)
        applyButtonLabels(false);
    // The layout is rebuilt only when the arrangement changes; otherwise a resize would recreate
    // it at every step.
    if (!m_arranged || arrangement != m_arrangement)
        arrangeHeader(arrangement);
}

// Returns the widest badge seen for the current document, counting the one that would read "未保存",
// so that a changing status does not make the header jump between one and two rows. Say the badge
// is 90 wide with 50 of text, and "未保存" takes 40: unsaved is 80 and the reserve 90. If a shorter
// status later brings the badge to 70, the reserve stays at 90.
int EditorView::badgeReserveWidth()
{
    const QString document = m_model.editor().selectedURL();
    // Another document starts from zero, so a long status of the previous one no longer takes up
    // room.
    if (document != m_badgeReserveDocument) {
        m_badgeReserveDocument = document;
        m_badgeReserve = 0;
    }
    const int current = m_badge->sizeHint().width();
    // Without the text label the current width stands in for the unsaved one and changes nothing
    // in the maximum.
    int unsaved = current;
    if (const auto *text = m_badge->findChild<QLabel *>(QStringLiteral("statusBadgeText"))) {
        const QFontMetrics metrics = text->fontMetrics();
        unsaved = current - metrics.horizontalAdvance(text->text()) + metrics.horizontalAdvance(QStringLiteral("未保存"));
    }
    m_badgeReserve = std::max({m_badgeReserve, current, unsaved});
    return m_badgeReserve;
}

void EditorView::applyButtonLabels(bool titles)
{
    // The save button's property stands for all three buttons, whose labels change together here.
    // While it is unset isValid() is false, so the labels are applied. The early return matters
    // because relayout calls this on every resize.
    if (m_save->property("showsTitle").isValid() && m_save->property("showsTitle").toBool() == titles)
        return;
    setEditorButtonLabel(m_threadboard, kThreadboardTitle, kThreadboardSymbol, titles);
    setEditorButtonLabel(m_save, kSaveTitle, kSaveSymbol, titles);
    setEditorButtonLabel(m_saveAs, kSaveAsTitle, kSaveAsSymbol, titles);
}

void EditorView::applyControlSize()
{
    setControlSize(m_save, m_layout.controlSize);
    setControlSize(m_saveAs, m_layout.controlSize);
    setControlSize(m_writeSegment, m_layout.controlSize);
    setControlSize(m_previewSegment, m_layout.controlSize);
    // The picker gets the save button's property value but keeps its own font; the segments inside
    // it had theirs set above.
    m_picker->setProperty("controlSize", m_save->property("controlSize"));
    // The Threadboard button keeps the small size in both arrangements.
    setControlSize(m_threadboard, EditorColumnLayout::ControlSize::small);
}

void EditorView::arrangeHeader(EditorColumnLayout::HeaderArrangement arrangement)
{
    m_arranged = true;
    m_arrangement = arrangement;
    // A widget can hold one layout at a time, so the old one must go first. Deleting it leaves the
    // widgets alive, since they belong to m_header or its children, and they are added again
    // below.
    delete m_header->layout();
    if (arrangement == EditorColumnLayout::HeaderArrangement::oneRow) {
        auto *row = new QHBoxLayout(m_header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(EditorColumnLayout::kHeaderSpacing);
        row->addWidget(m_iconTile, 0, Qt::AlignVCenter);
        // Only the title block stretches, so it takes the spare width and gives way first when the
        // row gets narrow.
        row->addWidget(m_titleBlock, 1, Qt::AlignVCenter);
        row->addWidget(m_threadboard, 0, Qt::AlignVCenter);
        row->addWidget(m_picker, 0, Qt::AlignVCenter);
        row->addWidget(m_badge, 0, Qt::AlignVCenter);
        row->addWidget(m_saveGroup, 0, Qt::AlignVCenter);
        return;
    }
    auto *rows = new QVBoxLayout(m_header);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    auto *first = new QHBoxLayout;
    first->setSpacing(EditorColumnLayout::kHeaderSpacing);
    first->addWidget(m_iconTile, 0, Qt::AlignTop);
    first->addWidget(m_titleBlock, 1, Qt::AlignTop);
    // With two rows the badge stays beside the titles, and the buttons and picker move to the row
    // below.
    first->addWidget(m_badge, 0, Qt::AlignTop);
    auto *second = new QHBoxLayout;
    second->setSpacing(8);
    second->addWidget(m_threadboard, 0, Qt::AlignVCenter);
    second->addWidget(m_picker, 0, Qt::AlignVCenter);
    second->addWidget(m_saveGroup, 0, Qt::AlignVCenter);
    // The trailing stretch takes the spare width and keeps the controls at the left.
    second->addStretch(1);
    rows->addLayout(first);
    rows->addLayout(second);
}

// Recomputes first, then hands the result to the work surface. The direct call means the surface
// is updated even if no payload change is signalled.
void EditorView::refreshReferenceCompletions()
{
    m_model.intelligence().refreshReferenceCompletions();
    m_workSurface->applyReferenceCompletions();
}

// Writing the published mode is what leads to onEditorModeChanged and the refreshes, through the
// editor topic's changed signal. Choosing preview ends there and leaves a forced renderer in
// place.
void EditorView::chooseEditorMode(RichEditorMode mode)
{
    EditorTopic &editor = m_model.editor();
    editor.editorMode = mode;
    if (mode != RichEditorMode::edit)
        return;
    // "写作" always leads back to a writing surface: a renderer forced onto a
    // file of another kind (which shows its preview even in edit mode) goes
    // back to the file's own.
    const EditorSurface surface = chooseEditorSurface(editor.effectivePreviewRenderer(), mode,
                                                      editor.editorPreviewRendererOverride(), editor.openDocumentFormat());
    // Only a surface that is neither of the two text editors resets the renderer; an override that
    // still leaves a writing surface is kept.
    if (surface != EditorSurface::sourceEditor && surface != EditorSurface::richTextEditor)
        m_model.typst().setEditorPreviewRenderer(EditorPreviewRenderer::automatic);
}

void EditorView::onEditorModeChanged()
{
    // While a workspace is shown the column is off screen, so a mode change then neither flushes
    // nor saves.
    if (m_stack->currentWidget() != m_column)
        return;
    EditorTopic &editor = m_model.editor();
    // The published text holds what the editor shows before the other surface reads it.
    editor.flushLiveEditorText();
    // Comes after the flush, so whatever it reads from the published text is current.
    editor.saveEditorSession(std::nullopt, std::nullopt, std::nullopt, true);
}
