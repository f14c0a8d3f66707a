/*
 * Builds the settings screen, a sidebar or picker beside one page at a time, and saves the page
 * being left. A pick goes through selectSettingsPage to switchTo, which commits the old page, then
 * redraws the chrome and builds the new page in the scroll area. The done button, a hide and the
 * application's quit all end in commitForDismissal, and its flag lets a single save through until
 * the next switch or showing. commitSettingsPage looks at the live page widget as well as the page
 * value, so it has to run before buildPage replaces that widget.
 */
#include "ui/settings/SettingsView.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ai/provider/AIProviderTopic.h"
#include "ai/provider/views/SettingsAIConfigPanel.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "editor/views/EditorToolbarViews.h"
#include "prompts/views/PromptHistoryView.h"
#include "skills/views/SettingsSkillPanel.h"
#include "ui/DesignComponents.h"
#include "ui/PaintBands.h"
#include "ui/WindowTeardown.h"
#include "ui/settings/SettingsAppearancePanel.h"
#include "ui/settings/SettingsBackupPanel.h"
#include "ui/settings/SettingsChromeViews.h"
#include "ui/settings/SettingsEditorPanel.h"
#include "ui/settings/SettingsGeneralPanel.h"
#include "ui/settings/SettingsLogsPanel.h"
#include "ui/settings/SettingsProjectPanel.h"
#include "ui/threadboard/ComparisonAndSnapshotViews.h"
#include "vault/PreferencesTopic.h"
#include "vault/WebDAVTopic.h"

// The view argument is part of the declared signature, but the panel is built from the model
// alone.
QWidget *makeSettingsPersonalizationPage(AppModel &model, SettingsView &, QWidget *parent)
{
    return new SettingsSkillPanel(model, parent);
}

namespace {

// The pages the workspace offers from the start. Project, backup and personalization are not among
// them and get a row only when withPage adds them.
const QList<SettingsPage> kWorkspacePages{SettingsPage::general, SettingsPage::appearance, SettingsPage::editor,
                                          SettingsPage::ai, SettingsPage::logs};

// Works on its own copy, so the caller's list stays as it was. A page already listed keeps its
// place: ai leaves the five workspace pages unchanged, while backup makes six with backup last.
QList<SettingsPage> withPage(QList<SettingsPage> pages, SettingsPage page)
{
    if (!pages.contains(page))
        pages.append(page);
    return pages;
}

} // namespace

SettingsView *makeSettingsWorkspaceView(AppModel &model, std::function<void()> onDone, QWidget *parent)
{
    const SettingsPage page = model.shell().settingsWorkspacePage();
    // The start page goes into the list as well as into the selection, so the sidebar has a row
    // for it even when it is outside the five.
    auto *view = new SettingsView(model, page, withPage(kWorkspacePages, page), std::move(onDone), parent);
    // The view is the connection's context object, so the connection ends with it and the captured
    // pointer is not used after its destruction.
    QObject::connect(&model.shell(), &Topic::changed, view, [&model, view](const PublishedBase *property) {
        // Changes of other shell properties are ignored, and a hidden view stays at the page it
        // has.
        if (property != &model.shell().settingsWorkspacePage || !view->isSettingsViewVisible())
            return;
        const SettingsPage wanted = model.shell().settingsWorkspacePage();
        // The list is widened before the page is asked for: setInitialPage falls back to the first
        // offered page when the wanted one is not listed. Pages added by earlier requests stay,
        // because the view's current list is the starting point.
        view->setVisiblePages(withPage(view->visiblePages(), wanted));
        view->setInitialPage(wanted);
    });
    return view;
}

SettingsView::SettingsView(AppModel &model, SettingsPage initialPage, QList<SettingsPage> visiblePages,
                           std::function<void()> onDone, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_visiblePages(std::move(visiblePages))
    , m_onDone(std::move(onDone))
    , m_selectedPage(initialPage)
{
    setObjectName(QStringLiteral("settings.root"));
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_sidebar = new SettingsSidebar(
        m_visiblePages, m_selectedPage, [this] { closeSettings(); },
        [this](SettingsPage page) { selectSettingsPage(page); }, this);
    m_sidebar->setFixedWidth(210);
    root->addWidget(m_sidebar);

    m_detail = new QWidget(this);
    m_detail->setObjectName(QStringLiteral("settings.detail"));
    m_detail->setMinimumWidth(360);
    auto *detail = new QVBoxLayout(m_detail);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(0);
    auto *header = new QWidget(m_detail);
    m_headerLayout = new QBoxLayout(QBoxLayout::LeftToRight, header);
    m_headerLayout->setContentsMargins(20, 20, 20, 20);
    m_headerLayout->setSpacing(10);
    m_title = new SettingsTitleBlock(header);
    m_done = new SettingsDoneButton([this] { closeSettings(); }, header);
    m_headerLayout->addWidget(m_title, 1);
    m_headerLayout->addWidget(m_done, 0, Qt::AlignVCenter);
    detail->addWidget(header);

    m_pickerRow = new QWidget(m_detail);
    auto *pickerLayout = new QHBoxLayout(m_pickerRow);
    pickerLayout->setContentsMargins(20, 0, 20, 14);
    pickerLayout->addWidget(new QLabel(QStringLiteral("设置页面"), m_pickerRow));
    m_picker = new QComboBox(m_pickerRow);
    m_picker->setObjectName(QStringLiteral("settings.pagePicker"));
    m_picker->setAccessibleName(QStringLiteral("设置页面"));
    pickerLayout->addWidget(m_picker, 1);
    // QComboBox::activated comes from the user's choice and not from setCurrentIndex, so
    // refreshChrome can move the selection without switching pages. The index can be used on
    // m_visiblePages directly because refreshChrome fills the picker in that order.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_visiblePages.size())
            selectSettingsPage(m_visiblePages[index]);
    });
    detail->addWidget(m_pickerRow);

    detail->addWidget(hairlineDivider(m_detail));

    m_scroll = new QScrollArea(m_detail);
    m_scroll->setObjectName(QStringLiteral("settings.scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("settings.content"));
    m_pageLayout = new QVBoxLayout(content);
    m_pageLayout->setContentsMargins(20, 20, 20, 20);
    m_pageLayout->setSpacing(16);
    // This stretch stays the last item. buildPage inserts the page in front of it at index 0 and
    // shares the height between the two.
    m_pageLayout->addStretch(1);
    m_scroll->setWidget(content);
    detail->addWidget(m_scroll, 1);
    root->addWidget(m_detail, 1);

    // Lightness runs from 0 to 255, and below 128 counts as dark. changeEvent compares against
    // this value to see whether a palette change crossed the line.
    m_dark = palette().color(QPalette::Window).lightness() < 128;
    // The sidebar was built with these rows.
    m_listedPages = m_visiblePages;
    refreshChrome();
    buildPage();
    // The width is applied when the view is given one (its first resize
    // comes before it shows); until then it stands as the side-by-side form,
    // not the compact form of a widget's 100-point default width.
    if (testAttribute(Qt::WA_Resized))
        applyWidth(width());
    else
        m_pickerRow->hide();
    // Quitting without the window closing first still saves the page on show.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_isVisible)
            commitForDismissal();
    });
}

SettingsView::~SettingsView() = default;

QStringList SettingsView::fontFamilies()
{
    return EditorRichFormatToolbar::defaultFontFamilies();
}

// Changes what is offered, not what is shown: the selected page stays even when the new list lacks
// it, and nothing is committed.
void SettingsView::setVisiblePages(const QList<SettingsPage> &pages)
{
    if (pages == m_visiblePages)
        return;
    m_visiblePages = pages;
    refreshChrome();
}

void SettingsView::setInitialPage(SettingsPage page)
{
    SettingsPage wanted = SettingsPage::general;
    if (m_visiblePages.contains(page))
        wanted = page;
    else if (!m_visiblePages.isEmpty())
        wanted = m_visiblePages.first();
    // Asking for the page already on show neither commits nor rebuilds it, so edits under way in
    // its widgets are left alone.
    if (wanted == m_selectedPage)
        return;
    switchTo(wanted);
}

// Unlike setInitialPage, a page that is not offered is ignored here instead of being replaced by
// the first one.
void SettingsView::selectSettingsPage(SettingsPage page)
{
    if (page == m_selectedPage || !m_visiblePages.contains(page))
        return;
    switchTo(page);
}

void SettingsView::switchTo(SettingsPage page)
{
    // The commit comes first, while m_selectedPage and m_page both still belong to the page being
    // left; a pending template edit can only be flushed from that widget.
    commitSettingsPage(m_selectedPage);
    // The new page has not been saved yet, so the next dismissal must commit again.
    m_didCommitForDismissal = false;
    m_selectedPage = page;
    refreshChrome();
    buildPage();
}

void SettingsView::closeSettings()
{
    // Saved before the host acts. If the host then hides the view, hideEvent finds the flag set
    // and does not save a second time.
    commitForDismissal();
    // The host's action replaces closing the window, and no member is touched after it returns.
    if (m_onDone) {
        m_onDone();
        return;
    }
    if (QWidget *host = window(); host != nullptr)
        host->close();
}

// The test is made at the moment of the call, so delayed work has to call this when its delay is
// over, not when it is scheduled.
void SettingsView::runIfSettingsPageVisible(SettingsPage page, const std::function<void()> &action)
{
    if (m_isVisible && m_selectedPage == page)
        action();
}

void SettingsView::commitSettingsPage(SettingsPage page)
{
    // A template edit still waiting for the typing pause is finished first;
    // its save of the preferences is then the page's one.
    bool preferencesSaved = false;
    // The cast yields null for any other page and for no page at all, so only the editor page has
    // something to flush.
    if (auto *editor = qobject_cast<SettingsEditorPanel *>(m_page))
        preferencesSaved = editor->flushTemplateEdit();
    PreferencesTopic &preferences = m_model.preferences();
    switch (page) {
    case SettingsPage::ai: {
        const bool stored = m_model.aiProvider().saveAIConfiguration(true);
        // The key the keyring refused is not hidden behind the success line
        // (a failed preference write keeps its own line).
        preferences.savePreferences(PreferenceSaveReport::announce,
                                    stored ? QString()
                                           : QStringLiteral("设置已保存；") + m_model.aiProvider().aiStatus());
        return;
    }
    case SettingsPage::project:
        // The WebDAV fields have their own store, written here ahead of the preferences.
        m_model.webDAV().saveWebDAVConfiguration();
        preferences.savePreferences();
        return;
    case SettingsPage::backup:
        m_model.backup().saveBackupSettings();
        preferences.savePreferences();
        return;
    default:
        // A flushed template edit has already saved the preferences, so a second save is left out.
        if (!preferencesSaved)
            preferences.savePreferences();
        return;
    }
}

void SettingsView::commitForDismissal()
{
    if (m_didCommitForDismissal)
        return;
    // Set before the commit, so a dismissal raised from within it returns at once.
    m_didCommitForDismissal = true;
    commitSettingsPage(m_selectedPage);
}

void SettingsView::refreshChrome()
{
    m_title->setTitle(rawValue(m_selectedPage), settingsPageSubtitle(m_selectedPage));
    // Clearing and refilling the picker moves its current index; its signals are held back until
    // the function ends.
    const QSignalBlocker blocker(m_picker);
    // The rows are rebuilt only when the list changed: a switch comes from
    // one of them, which must outlive its own click.
    const bool listChanged = m_listedPages != m_visiblePages;
    if (listChanged || m_sidebar->rows().size() != m_visiblePages.size())
        m_sidebar->setPages(m_visiblePages, m_selectedPage);
    if (listChanged || m_picker->count() != m_visiblePages.size()) {
        m_picker->clear();
        for (SettingsPage page : m_visiblePages)
            m_picker->addItem(symbolIcon(settingsPageSystemImage(page)), rawValue(page));
    }
    m_listedPages = m_visiblePages;
    m_sidebar->setSelectedPage(m_selectedPage);
    // A selected page that is missing from the list gives index -1, which leaves the picker
    // without a current row.
    m_picker->setCurrentIndex(int(m_visiblePages.indexOf(m_selectedPage)));
}

void SettingsView::buildPage()
{
    // A rebuild for a palette change comes here without a commit, so an edit still waiting for the
    // typing pause is finished before its panel goes.
    if (auto *editor = qobject_cast<SettingsEditorPanel *>(m_page))
        editor->flushTemplateEdit();
    if (m_page) {
        m_pageLayout->removeWidget(m_page);
        m_page->hide();
        // Deletion waits for the event loop because the rebuild may have been started by a control
        // on this very page. It is already out of the layout and hidden, so it does not overlap
        // the new one.
        m_page->deleteLater();
    }
    m_page = buildPageContent(m_selectedPage, m_scroll->widget());
    m_pageLayout->insertWidget(0, m_page);
    // The rules page scrolls its own cards: it takes the whole height, the
    // trailing stretch none.
    const bool ownScroll = m_selectedPage == SettingsPage::personalization;
    m_pageLayout->setStretch(0, ownScroll ? 1 : 0);
    m_pageLayout->setStretch(m_pageLayout->count() - 1, ownScroll ? 0 : 1);
    // A page built before the view is shown appears with it; one built in
    // a shown view is shown at once, not on the layout's next turn, at the
    // width it will have, so its rows are not first laid out at a width
    // they never get.
    QWidget *content = m_scroll->widget();
    if (!content->isVisible())
        return;
    // A layout that has not been given its geometry yet has no valid rectangle, so the same area
    // is worked out from the margins: content of 600 by 800 leaves 560 by 760 at (20, 20).
    const QRect area = m_pageLayout->contentsRect().isValid()
        ? m_pageLayout->contentsRect()
        : content->rect().marginsRemoved(m_pageLayout->contentsMargins());
    m_page->setGeometry(area);
    m_page->show();
}

QWidget *SettingsView::buildPageContent(SettingsPage page, QWidget *parent)
{
    switch (page) {
    case SettingsPage::general:
        return new SettingsGeneralPanel(m_model, parent);
    case SettingsPage::appearance:
        return new SettingsAppearancePanel(m_model, fontFamilies(), parent);
    case SettingsPage::editor:
        return new SettingsEditorPanel(m_model, parent);
    case SettingsPage::ai: {
        QVBoxLayout *layout = nullptr;
        SurfaceFrame *card = SettingsParts::card(parent, layout, 14);
        card->setObjectName(QStringLiteral("settings.aiCard"));
        layout->addWidget(new SettingsAIConfigPanel(m_model, card));
        return card;
    }
    case SettingsPage::personalization:
        return makeSettingsPersonalizationPage(m_model, *this, parent);
    case SettingsPage::project:
        return new SettingsProjectPanel(m_model, parent);
    case SettingsPage::backup:
        return new SettingsBackupPanel(m_model, parent);
    case SettingsPage::logs:
        return new SettingsLogsPanel(m_model, *this, parent);
    }
    // A value that matches no case still gets an empty widget, so buildPage always has a page to
    // insert.
    return new QWidget(parent);
}

void SettingsView::setShowingPromptHistory(bool showing)
{
    if (!showing) {
        if (m_promptHistory)
            m_promptHistory->close();
        return;
    }
    // One sheet at a time: asking again while it exists does nothing.
    if (m_promptHistory)
        return;
    auto *sheet = new PromptHistoryView(m_model, this);
    sheet->setWindowFlag(Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    // Closing deletes the sheet, and the QPointer then turns null by itself, which is what
    // showingPromptHistory reports.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setMinimumSize(460, 440);
    sheet->resize(1040, 740);
    m_promptHistory = sheet;
    sheet->show();
}

void SettingsView::setShowingSnapshotRestore(bool showing)
{
    if (!showing) {
        if (m_snapshotRestore)
            m_snapshotRestore->close();
        return;
    }
    if (m_snapshotRestore)
        return;
    auto *sheet = new SnapshotRestoreView(m_model, this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setMinimumSize(440, 400);
    sheet->resize(760, 560);
    // Held in a QPointer like the prompt history, so the sheet's deletion on close is enough to
    // end the showing state.
    m_snapshotRestore = sheet;
    sheet->show();
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored. They are no new showing and do not reopen the save.
    if (event->spontaneous())
        return;
    m_isVisible = true;
    // Shown again after going away (focus mode left): the next dismissal saves again.
    m_didCommitForDismissal = false;
}

void SettingsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || !m_isVisible)
        return;
    // Cleared ahead of the teardown check, so runIfSettingsPageVisible drops delayed work even
    // when the commit is skipped.
    m_isVisible = false;
    // Hidden by its window's destruction: what the commit would reach (the
    // sidebar following the metadata) may be gone. A quit commits before
    // (aboutToQuit).
    if (WindowTeardown::isUnderway(this))
        return;
    commitForDismissal();
}

void SettingsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth(event->size().width());
}

void SettingsView::applyWidth(int width)
{
    m_compact = width < kSplitWidth;
    m_sidebar->setVisible(!m_compact);
    m_pickerRow->setVisible(m_compact);
    // The title and "完成" side by side when both fit, else stacked.
    const int available = (m_compact ? width : width - m_sidebar->width()) - 40;
    // The available width has lost the header's 20-point margins on both sides, and the sidebar's
    // 210 when it is shown: a view of 900 leaves 650, a compact one of 700 leaves 660. The 10 is
    // the header's spacing.
    const int needed = m_title->sizeHint().width() + 10 + m_done->sizeHint().width();
    const auto direction = needed <= available ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Only a real change of direction touches the layout, so ordinary resizing does not keep
    // invalidating it.
    if (m_headerLayout->direction() != direction) {
        m_headerLayout->setDirection(direction);
        m_headerLayout->setAlignment(m_done, direction == QBoxLayout::LeftToRight ? Qt::AlignVCenter
                                                                                  : Qt::AlignLeft);
    }
}

void SettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Light and dark swapped (the appearance page, the system): the cards
    // and the sidebar take the other variant of their colours.
    if (event->type() == QEvent::PaletteChange && m_page) {
        // Palette changes that stay on the same side, such as another accent colour, do not
        // rebuild the page.
        const bool dark = palette().color(QPalette::Window).lightness() < 128;
        if (dark != m_dark) {
            m_dark = dark;
            // An emptied list no longer equals the offered pages, which makes refreshChrome build
            // the sidebar rows and picker icons afresh instead of keeping the old ones.
            m_listedPages.clear();
            refreshChrome();
            buildPage();
        }
    }
}

void SettingsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    fillRectInBands(painter, rect(), NORVELLEDesignTokens::canvas());
}
