/*
 * Joins the rail, the panel header and the panel switch, and keeps the selected item in step with
 * the rest of the window. Control runs both ways: a click enters selectRailItem, which changes the
 * shell, while shell changes enter onShellChanged, which derives the item from the window's state.
 * m_selecting separates the two, so a click's own changes do not come back as a new selection.
 * Both ways end in applySelection, which updates the rail, header and panel. The cover thumbnail
 * is a separate part, read in a background task and matched to its file by a signature.
 */
#include "ui/sidebar/SidebarView.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/views/SearchPanel.h"
#include "platform/UserPrompt.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/SettingsNavigation.h"
#include "settings/views/NovelSettingsWorkbenchDialog.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "ui/DesignComponents.h"
#include "ui/sidebar/SidebarPanelSwitch.h"
#include "ui/sidebar/SidebarRail.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace std::chrono_literals;
using RailItem = SidebarView::RailItem;

namespace {

QFrame *verticalHairline(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QStringLiteral("sidebarRailDivider"));
    line->setFixedWidth(1);
    glassBackground(line, NORVELLEDesignTokens::hairline());
    return line;
}

} // namespace

// These strings also end up in the rail buttons' object names, and railItemFromRawValue compares
// against them, so changing one changes both.
QString SidebarView::rawValue(RailItem item)
{
    switch (item) {
    case RailItem::project:
        return QStringLiteral("project");
    case RailItem::templates:
        return QStringLiteral("templates");
    case RailItem::storygraph:
        return QStringLiteral("storygraph");
    case RailItem::search:
        return QStringLiteral("search");
    case RailItem::library:
        return QStringLiteral("library");
    case RailItem::skills:
        return QStringLiteral("skills");
    case RailItem::cloud:
        return QStringLiteral("cloud");
    case RailItem::settings:
        return QStringLiteral("settings");
    }
    return {};
}

// Searches by way of rawValue, so the two directions cannot drift apart. The comparison is exact
// and case-sensitive; unknown text, including an empty string, gives nullopt.
std::optional<RailItem> SidebarView::railItemFromRawValue(const QString &raw)
{
    for (RailItem item : allRailItems()) {
        if (rawValue(item) == raw)
            return item;
    }
    return std::nullopt;
}

// The order is the order of the rail's buttons, and settings has to stay last for the rail to keep
// it alone at the bottom. An item missing here gets no button and cannot be found from its raw
// value.
QList<RailItem> SidebarView::allRailItems()
{
    return {RailItem::project, RailItem::templates, RailItem::storygraph, RailItem::search,
            RailItem::library, RailItem::skills,    RailItem::cloud,      RailItem::settings};
}

SidebarView::SidebarView(AppModel &model, bool isRailOnly, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_isRailOnly(isRailOnly)
{
    setObjectName(QStringLiteral("sidebarView"));
    AppModel *m = &model;
    // The loads are kept as replaceable functions, and the rail actions call them through
    // m_refreshes. They capture the model pointer rather than the sidebar.
    m_refreshes.loadNovelTemplates = [m] { m->skills().loadNovelTemplates(false); };
    m_refreshes.loadResearchLibrary = [m] { m->research().loadResearchLibrary(false); };
    m_refreshes.loadTaskCenter = [m] { m->taskCenter().loadTaskCenter(false); };
    m_refreshes.loadSkills = [m] { m->skills().loadSkills(); };
    m_refreshes.loadSkillGrowthQueue = [m] { m->skillGrowth().loadSkillGrowthQueue(false); };

    glassBackground(this, NORVELLEDesignTokens::sidebarBackground());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_rail = new SidebarRail([this](RailItem item) { selectRailItem(item); }, this);
    row->addWidget(m_rail);
    m_divider = verticalHairline(this);
    row->addWidget(m_divider);

    m_panelColumn = new QWidget(this);
    m_panelColumn->setObjectName(QStringLiteral("sidebarPanelColumn"));
    auto *column = new QVBoxLayout(m_panelColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *headerBlock = new QWidget(m_panelColumn);
    auto *headerLayout = new QVBoxLayout(headerBlock);
    headerLayout->setContentsMargins(12, 10, 12, 10);
    headerLayout->setSpacing(8);
    m_header = new SidebarPanelHeader(headerBlock);
    headerLayout->addWidget(m_header);
    column->addWidget(headerBlock);
    column->addWidget(hairlineDivider(m_panelColumn));
    m_switch = new SidebarPanelSwitch(*this, m_panelColumn);
    column->addWidget(m_switch, 1);
    row->addWidget(m_panelColumn, 1);

    const ShellTopic &shell = m_model.shell();
    // The starting values are taken before the connection below, so the first shell signal is
    // compared with the state the sidebar was built in.
    m_watched = {shell.isSettingsWorkspaceVisible(), int(shell.primaryWorkspaceMode()), int(shell.rightPanelMode())};
    connect(&m_model.shell(), &Topic::changed, this, &SidebarView::onShellChanged);
    connect(&m_model.vault(), &Topic::changed, this, [this](const PublishedBase *property) {
        // The header shows the vault folder's name, so a change of either property refreshes it.
        // The panel itself stays, because showPanel returns early for the item already shown.
        if (property == &m_model.vault().projectRoot || property == &m_model.vault().hasProjectRootConfigured)
            applySelection();
    });
    // Comes last because it uses the rail, divider, header and switch, and builds the first panel
    // unless the sidebar is rail-only.
    applyForm();
}

SidebarView::~SidebarView()
{
    // The panel's disappear action runs while the sidebar still exists, and
    // the panel goes with it: its connections read the sidebar.
    m_switch->clear(SidebarPanelSwitch::Removal::now);
}

void SidebarView::setRailOnly(bool railOnly)
{
    if (m_isRailOnly == railOnly)
        return;
    // Stored before applyForm, which reads it to choose the form and, in applySelection, to remove
    // the panel or build it.
    m_isRailOnly = railOnly;
    // Back from the settings workspace the panel built is the one the window now asks for.
    if (!railOnly && !m_selecting)
        m_selectedRailItem = syncedRailItem();
    applyForm();
}

bool SidebarView::isRailWide() const
{
    // Wide from the threshold width itself upward, and never while the sidebar is rail-only,
    // however wide it is.
    return !m_isRailOnly && width() >= kWideRailThreshold;
}

QWidget *SidebarView::currentPanel() const
{
    return m_switch->currentPanel();
}

void SidebarView::applyForm()
{
    const bool wide = isRailWide();
    m_rail->setForm(wide, wide ? NORVELLEDesignTokens::railExpandedWidth : NORVELLEDesignTokens::railCompactWidth);
    m_divider->setVisible(!m_isRailOnly);
    m_panelColumn->setVisible(!m_isRailOnly);
    applySelection();
}

void SidebarView::applySelection()
{
    // The rail is updated even in the middle of a selection, so the highlight moves at once.
    // Header and panel wait for the second call that selectRailItem makes when the shell has
    // reached its final state.
    m_rail->setSelected(m_selectedRailItem);
    if (m_selecting)
        return;
    const VaultTopic &vault = m_model.vault();
    const QString vaultName = vault.hasProjectRootConfigured() ? QFileInfo(vault.projectRoot()).fileName() : QString();
    m_header->setItem(m_selectedRailItem, vaultName);
    if (m_isRailOnly) {
        m_switch->clear();
        return;
    }
    // Has to be worked out before showPanel, which changes both values it reads. It is true when a
    // panel is about to be built, and just then does the search field need its focus again, for
    // example after the rail-only form removed the panel.
    const bool placed = !m_switch->hasPanel() || m_switch->shownItem() != m_selectedRailItem;
    m_switch->showPanel(m_selectedRailItem);
    if (placed && m_isSearchFieldFocused)
        setSearchFieldFocused(true);
}

void SidebarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Compares the form shown with the form the new width calls for, so dragging the edge does
    // work when it crosses the threshold and not at each step.
    if (m_rail->isWide() != isRailWide())
        applyForm();
}

void SidebarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The constructor does not derive the item from the shell, so showing the sidebar does it
    // here.
    syncRailSelection();
}

void SidebarView::onShellChanged(const PublishedBase *property)
{
    const ShellTopic &shell = m_model.shell();
    // Starts from the last known values and replaces just the one that changed, so the comparison
    // below can tell a real move from a signal that repeats the old value.
    Watched now = m_watched;
    if (property == &shell.isSettingsWorkspaceVisible)
        now.settings = shell.isSettingsWorkspaceVisible();
    else if (property == &shell.primaryWorkspaceMode)
        now.primary = int(shell.primaryWorkspaceMode());
    else if (property == &shell.rightPanelMode)
        now.rightPanel = int(shell.rightPanelMode());
    else
        return;
    if (now.settings == m_watched.settings && now.primary == m_watched.primary &&
        now.rightPanel == m_watched.rightPanel)
        return;
    // Only the settings workspace closing keeps 设置 selected; any other move ends that.
    if (now.settings || now.primary != m_watched.primary || now.rightPanel != m_watched.rightPanel)
        m_keepSettings = false;
    // Updated even during a selection. Otherwise the next change from outside would be compared
    // with the state before the click and could be taken for a different move.
    m_watched = now;
    // What a selection does to the window is where the selection already is.
    if (!m_selecting)
        syncRailSelection();
}

void SidebarView::syncRailSelection()
{
    setSelectedRailItem(syncedRailItem());
}

void SidebarView::keepSettingsAfterDone()
{
    // Has to run while settings is still the selected item. Once the rail has been synced to the
    // closed workspace the selection has moved on, and this call would store false.
    m_keepSettings = m_selectedRailItem == RailItem::settings;
}

// Works out the item without changing anything. The order of the tests is the priority: a visible
// settings workspace wins, then settings kept after it closed, then the storygraph workspace, and
// last the right panel's mode.
SidebarView::RailItem SidebarView::syncedRailItem() const
{
    const ShellTopic &shell = m_model.shell();
    RailItem item = m_selectedRailItem;
    if (shell.isSettingsWorkspaceVisible()) {
        item = RailItem::settings;
    } else if (m_keepSettings && item == RailItem::settings &&
               shell.primaryWorkspaceMode() != PrimaryWorkspaceMode::storygraph) {
        // Back from the settings workspace by "完成": its index stays on screen.
    } else if (shell.primaryWorkspaceMode() == PrimaryWorkspaceMode::storygraph) {
        item = RailItem::storygraph;
    } else {
        switch (shell.rightPanelMode()) {
        case RightPanelMode::overview:
        case RightPanelMode::takeover:
        case RightPanelMode::novelSettings:
            item = RailItem::project;
            break;
        case RightPanelMode::tasks:
            item = RailItem::cloud;
            break;
        case RightPanelMode::research:
            item = RailItem::library;
            break;
        case RightPanelMode::prompts:
        case RightPanelMode::aiReview:
        case RightPanelMode::review:
            // These modes belong to no rail item, so the current one stays: search remains search.
            // Settings and storygraph stand for workspaces that are not on screen in this branch,
            // so they fall back to project.
            if (item == RailItem::settings || item == RailItem::storygraph)
                item = RailItem::project;
            break;
        }
    }
    return item;
}

void SidebarView::setSelectedRailItem(RailItem item)
{
    // Moves the selection and redraws, but leaves the shell alone. selectRailItem is the way in
    // that also changes the window.
    m_selectedRailItem = item;
    applySelection();
}

void SidebarView::setSearchFieldFocused(bool focused)
{
    m_isSearchFieldFocused = focused;
    QWidget *panel = m_switch->currentPanel();
    if (focused) {
        // The cast fails for a panel of another kind or for none, and then just the flag is kept.
        if (auto *search = qobject_cast<SearchPanel *>(panel))
            search->focusQueryField();
        return;
    }
    QWidget *focus = QApplication::focusWidget();
    // Focus is taken away only from a line edit inside the current panel, so a cursor in the text
    // editor or elsewhere in the window stays where it is.
    if (focus && qobject_cast<QLineEdit *>(focus) && panel && panel->isAncestorOf(focus))
        focus->clearFocus();
}

void SidebarView::selectRailItem(RailItem item)
{
    if (item == m_selectedRailItem) {
        // A second click is normally ignored. Search repeats to put the cursor back in its field,
        // settings to open its page again, and project, while no project root is available, to
        // offer the entry menu once more.
        const bool again = item == RailItem::search || item == RailItem::settings ||
                           (item == RailItem::project && !m_model.vault().isProjectRootAvailable());
        if (!again)
            return;
    }
    ShellTopic &shell = m_model.shell();
    // A reference, so the increments below change the editor topic's own counter and not a copy.
    int &generation = m_model.editor().workspaceTransitionGeneration;
    m_keepSettings = false;
    // The steps below pass through states that belong to other items, such as the settings
    // workspace closed while the right panel still has its old mode. The flag keeps onShellChanged
    // from selecting an item from such a state.
    m_selecting = true;
    m_selectedRailItem = item;
    if (item != RailItem::settings) {
        ++generation;
        // Left visible, the workspace would make syncedRailItem answer settings at the next sync
        // and undo the click.
        shell.isSettingsWorkspaceVisible = false;
        shell.pendingAIConfigurationReturnToAssistant = false;
    }
    std::function<void()> deferred;
    std::chrono::milliseconds delay{};
    switch (item) {
    case RailItem::project:
        m_isSearchFieldFocused = false;
        ++generation;
        shell.primaryWorkspaceMode = PrimaryWorkspaceMode::editor;
        shell.statusText = QStringLiteral("已打开项目");
        // Only marked here. The menu waits for an answer, so it opens at the end of the method,
        // when the selection has been applied and m_selecting is false again.
        if (!m_model.vault().isProjectRootAvailable())
            m_showingProjectEntryMenu = true;
        break;
    case RailItem::templates:
        m_isSearchFieldFocused = false;
        ++generation;
        shell.primaryWorkspaceMode = PrimaryWorkspaceMode::editor;
        shell.statusText = QStringLiteral("已打开小说星球");
        delay = 80ms;
        // Capturing this is enough, because scheduleRailAction checks that the sidebar still
        // exists before it runs the action.
        deferred = [this] { m_refreshes.loadNovelTemplates(); };
        break;
    case RailItem::storygraph:
        m_isSearchFieldFocused = false;
        m_model.storygraph().openStorygraphWorkspace();
        break;
    case RailItem::search:
        ++generation;
        shell.primaryWorkspaceMode = PrimaryWorkspaceMode::editor;
        shell.statusText = QStringLiteral("已打开搜索");
        // Set before applySelection, which gives a newly built search panel the focus. The call
        // after it covers a search panel that was already shown and is not built again.
        m_isSearchFieldFocused = true;
        break;
    case RailItem::library:
        // A collapsed right panel would show nothing of the research page.
        m_model.preferences().expandRightPanel();
        shell.showRightPanel(RightPanelMode::research, QStringLiteral("已打开资料面板"));
        delay = 180ms;
        deferred = [this] { refreshLibraryIfShown(); };
        break;
    case RailItem::skills:
        ++generation;
        shell.primaryWorkspaceMode = PrimaryWorkspaceMode::editor;
        shell.statusText = QStringLiteral("已打开规则库");
        delay = 80ms;
        deferred = [this] { refreshSkillsIfStale(); };
        break;
    case RailItem::cloud:
        m_model.preferences().expandRightPanel();
        shell.showRightPanel(RightPanelMode::tasks, QStringLiteral("已打开任务中心"));
        delay = 180ms;
        deferred = [this] { refreshTasksIfShown(); };
        break;
    case RailItem::settings:
        openSettingsPage(m_model, shell.settingsWorkspacePage());
        m_isSearchFieldFocused = false;
        break;
    }
    // Cleared before applySelection, which would otherwise stop after the rail's highlight and
    // leave the old panel in place.
    m_selecting = false;
    applySelection();
    if (item == RailItem::search)
        setSearchFieldFocused(true);
    else if (item != RailItem::library && item != RailItem::skills && item != RailItem::cloud)
        setSearchFieldFocused(false);
    if (deferred)
        scheduleRailAction(item, delay, std::move(deferred));
    if (m_showingProjectEntryMenu)
        presentProjectEntryMenu();
}

void SidebarView::runIfRailItemActive(RailItem item, const std::function<void()> &action)
{
    // A delayed action can arrive after the user has moved on. If templates is clicked and then
    // search before the 80 ms are over, the item no longer matches and no templates are loaded.
    if (m_selectedRailItem != item)
        return;
    // The settings workspace may be open while another item is still recorded as selected; loads
    // for that item are skipped then too.
    if (m_model.shell().isSettingsWorkspaceVisible() && item != RailItem::settings)
        return;
    action();
}

void SidebarView::scheduleRailAction(RailItem item, std::chrono::milliseconds delay, std::function<void()> action)
{
    // The task is never cancelled: a sidebar gone by then makes it do nothing.
    QPointer<SidebarView> self(this);
    m_model.shell().scheduleAfterWorkspaceTransition(false, delay, [self, item, action = std::move(action)] {
        if (self)
            self->runIfRailItemActive(item, action);
    });
}

void SidebarView::refreshSkillsIfStale()
{
    SkillsTopic &skills = m_model.skills();
    // Skills are loaded again when the signature of the last load differs from the current one, or
    // when the list is empty. The growth queue below is loaded on each call.
    if (skills.currentSkillsLoadSignature() != skills.skillsLoadSignature || skills.skills().isEmpty())
        m_refreshes.loadSkills();
    m_refreshes.loadSkillGrowthQueue();
}

void SidebarView::refreshLibraryIfShown()
{
    // A second condition on top of the selected item: the right panel must still show research,
    // since it can change mode without the rail item changing.
    m_model.shell().performIfRightPanelVisible(RightPanelMode::research, [this] { m_refreshes.loadResearchLibrary(); });
}

void SidebarView::refreshTasksIfShown()
{
    m_model.shell().performIfRightPanelVisible(RightPanelMode::tasks, [this] { m_refreshes.loadTaskCenter(); });
}

void SidebarView::presentProjectEntryMenu()
{
    // Also set here, so the flag is true while the menu is open even when the method is called
    // directly. It is cleared before an answer is acted on, so a later selection does not open the
    // menu again.
    m_showingProjectEntryMenu = true;
    const int answer = m_model.userPrompt().alert(UserPrompt::Alert{
        QStringLiteral("项目入口"),
        QStringLiteral("先选择一本书的工程，再进入书籍首页。"),
        {QStringLiteral("新建"), QStringLiteral("打开"), QStringLiteral("导入外部 Vault / 工程化"),
         QStringLiteral("旧稿导入"), QStringLiteral("取消")},
        UserPrompt::AlertStyle::Informational,
        4,
    });
    m_showingProjectEntryMenu = false;
    // The answer is an index into the button list above, so the cases have to follow its order.
    // The cancel button has index 4 and falls to default with any other value.
    switch (answer) {
    case 0:
        m_model.vault().createNewVault();
        break;
    case 1:
        m_model.vault().openVault();
        break;
    case 2:
        m_model.backup().importExternalVault();
        break;
    case 3:
        m_model.backup().beginLegacyImport();
        break;
    default:
        break;
    }
}

namespace {

// The picture at `path` as a thumbnail filling `pixels`: the header's size
// is checked first, the decode capped at 64 MB; none when the reader refuses.
QImage readCoverThumbnail(const QString &path, const QSize &pixels)
{
    QImageReader reader(path);
    // The limit is in megabytes and makes the reader itself refuse a larger decode; the size check
    // further down refuses such a picture before the read starts.
    reader.setAllocationLimit(64);
    const QSize size = reader.size();
    if (!size.isValid())
        return {};
    QSize target = size;
    // Expanding keeps the proportions and covers the whole area: 4000 by 3000 for 400 by 400
    // becomes 533 by 400. A picture that exceeds the area on neither side keeps its size.
    if (pixels.isValid() && (size.width() > pixels.width() || size.height() > pixels.height()))
        target = size.scaled(pixels, Qt::KeepAspectRatioByExpanding);
    // What the decoder allocates: the scaled picture where the format decodes
    // scaled (JPEG), else the whole one, which is then scaled down here.
    const bool decodesScaled = reader.supportsOption(QImageIOHandler::ScaledSize);
    const QSize decoded = decodesScaled ? target : size;
    // Counted at 4 bytes a pixel: 4000 by 3000 needs 48,000,000 bytes and passes, 5000 by 4000
    // needs 80,000,000 and exceeds the 67,108,864 allowed. The casts come first, because width
    // times height times 4 can overflow an int.
    if (qint64(decoded.width()) * decoded.height() * 4 > qint64(64) * 1024 * 1024)
        return {};
    if (decodesScaled) {
        reader.setScaledSize(target);
        return reader.read();
    }
    const QImage image = reader.read();
    // The target already has the picture's proportions, so ignoring the aspect ratio here just
    // avoids a second rounding. A failed read is returned as the null image it is.
    return image.isNull() || target == size ? image
                                            : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

std::function<void(const QString &)> &SidebarView::coverReadObserver()
{
    // One observer shared by all sidebars, returned by reference so that a caller can set it.
    static std::function<void(const QString &)> observer;
    return observer;
}

const QImage &SidebarView::cachedCoverImage() const
{
    // Gives callers something to refer to when there is no cover. A reference to the real image
    // lasts until loadCoverImage drops that image, so it should not be kept.
    static const QImage none;
    return m_coverImage ? *m_coverImage : none;
}

QString SidebarView::currentCoverSignature(QString *path) const
{
    const VaultTopic &vault = m_model.vault();
    const QString relative = TextUnits::trimmed(vault.projectMetadata().coverImageRelativePath.value_or(QString()));
    // An empty signature means no cover to read; path is left untouched in that case and in the
    // one below.
    if (relative.isEmpty() || !vault.hasProjectRootConfigured())
        return {};
    // Only a regular file inside the vault is read.
    const QString file = resolveStoredVaultPath(vault.projectRoot(), relative);
    const QFileInfo info(file);
    if (file.isEmpty() || !info.isFile())
        return {};
    if (path)
        *path = file;
    // Path, size in bytes and modification time in milliseconds. A picture rewritten with the same
    // size still gets a new signature through its time.
    return file + u'\n' + QString::number(info.size()) + u'\n' +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

void SidebarView::loadCoverImage(const QSize &pixels)
{
    QString path;
    const QString signature = currentCoverSignature(&path);
    // An unchanged signature ends the call, also while its read is still running or after the read
    // gave no image; a broken picture is not tried again until its file changes. The pixel size
    // takes no part in the comparison.
    if (signature == m_coverSignature)
        return;
    m_coverSignature = signature;
    const int generation = ++m_coverGeneration;
    const bool hadImage = m_coverImage != nullptr;
    m_coverImage.reset();
    // Announces the loss of the old picture before the new read starts, so a view does not go on
    // showing a cover that no longer matches.
    if (hadImage)
        Q_EMIT coverImageChanged();
    if (signature.isEmpty())
        return;
    // Copied before the task starts, so replacing the shared observer later does not affect a read
    // under way.
    const std::function<void(const QString &)> observer = coverReadObserver();
    startDetachedTask<QImage>(
        this,
        [path, pixels, observer](const TaskHandle &) {
            if (observer)
                observer(path);
            return readCoverThumbnail(path, pixels);
        },
        [this, generation, signature](QImage image) {
            // The generation rejects a result overtaken by a newer load, and the signature one
            // whose file changed while it was being read. In the second case m_coverSignature
            // still holds the old value, so the next loadCoverImage reads again.
            if (generation != m_coverGeneration || signature != currentCoverSignature())
                return;
            if (!image.isNull())
                m_coverImage = std::make_unique<QImage>(std::move(image));
            // Sent for a failed read as well; cachedCoverImage then returns the empty image.
            Q_EMIT coverImageChanged();
        },
        TaskPriority::utility);
}

void SidebarView::openNovelSettingsWorkbench()
{
    // While a workbench is recorded no second one is created; the call then just schedules another
    // load of the settings.
    if (!m_novelSettingsWorkbench) {
        auto *dialog = new NovelSettingsWorkbenchDialog(m_model, window());
        // The dialog deletes itself when it closes, so nothing here does. open() returns at once,
        // which lets the load below be scheduled while the dialog is showing.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->resize(dialog->sizeHint());
        dialog->open();
        m_novelSettingsWorkbench = dialog;
    }
    AppModel *m = &m_model;
    // Goes through the rail's check, so the load runs only if project is still the selected item
    // and the settings workspace is not visible.
    scheduleRailAction(RailItem::project, 80ms, [m] { m->novelSettings().loadNovelSettings(false); });
}

QWidget *SidebarView::novelSettingsWorkbench() const
{
    return m_novelSettingsWorkbench;
}
