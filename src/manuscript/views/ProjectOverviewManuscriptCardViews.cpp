/*
 * Builds the bookmaking card in three parts, each appending to the layout it is given: header and
 * description, then the controls, then freshness and export list. Widgets whose content follows
 * the delivery state are filled through showInPlace, which runs a setter at once and keeps it in
 * the card's view state to be run again with a newer state. manuscriptCardShape describes, as a
 * list of strings, which rows and tiles the state calls for, as opposed to the values in them.
 * User actions go to the manuscript topic or to the memory functions, not into the widgets.
 */
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "editor/EditorTopic.h"
#include "manuscript/BookmakingLines.h"
#include "manuscript/ManuscriptReadinessLines.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/LongformFinalization.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "tasks/views/TaskStageGroupsView.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The seven toggles of "补充材料与导出细节".
const QList<std::pair<QString, bool ManuscriptBuildOptions::*>> &manuscriptOptionToggles()
{
    // Pairs of text and member pointer, so one table serves both the making of the boxes and their
    // later update. The text is also the end of each box's object name, by which the update finds
    // it: texts must stay distinct, and one that changed at run time would lose its box.
    static const QList<std::pair<QString, bool ManuscriptBuildOptions::*>> toggles{
        {u"包含细纲"_s, &ManuscriptBuildOptions::includeOutlines},
        {u"包含交接记录"_s, &ManuscriptBuildOptions::includeHandoffs},
        {u"包含设定/笔记"_s, &ManuscriptBuildOptions::includeNotes},
        {u"包含写作资料总汇"_s, &ManuscriptBuildOptions::includeResearchDigest},
        {u"排除草稿/归档"_s, &ManuscriptBuildOptions::excludeDraftsAndArchived},
        {u"去掉 @ 元数据行"_s, &ManuscriptBuildOptions::stripMetadataLines},
        {u"Markdown 写入来源注释"_s, &ManuscriptBuildOptions::includeSourceMarkers},
    };
    return toggles;
}

} // namespace

void ProjectOverviewPanel::showInPlace(ManuscriptCardViewState *view, const ManuscriptDeliveryState &state,
                                       ManuscriptCardViewState::Setter set)
{
    set(state);
    // Stored after the first run, since the move leaves `set` unfit to call. Without a view the
    // widget keeps its first content. The setters made here hold bare widget pointers, so the list
    // must be emptied before the widgets go and must not run after that.
    if (view)
        view->setters.append(std::move(set));
}

// Two states with equal shapes differ at most in what the same rows show, as far as the parts
// listed here go. Counts of issues and items are cut at the shown limits, so growth far beyond a
// limit changes nothing; the first item past its limit adds "more".
QStringList ProjectOverviewPanel::manuscriptCardShape(AppModel &model)
{
    ManuscriptTopic &manuscript = model.manuscript();
    const ManuscriptDeliveryState &state = manuscript.manuscriptDeliveryState();
    const ManuscriptAssemblyManifest &manifest = state.manifest;
    const BookmakingInputs inputs = bookmakingInputs(model, state);
    const QString &metadataStatus = model.vault().projectMetadataStatus();
    // An absent mark goes in as an empty string rather than being left out, so the marks keep
    // their positions. "candidates" stands for one or more: going from 1 to 3 leaves the shape as
    // it was, going from 1 to 0 changes it.
    QStringList shape{
        inputs.hasCover() ? u"cover"_s : u"no cover"_s,
        metadataStatus.startsWith(u"封面保存失败："_s) || metadataStatus.startsWith(u"当前书信息保存失败："_s)
            ? u"cover failed"_s
            : QString(),
        candidateCount(manifest) >= 1 ? u"candidates"_s : QString(),
    };
    // The count goes before the titles and marks where a group starts: three summary rows give
    // "summary3" and then their three titles. A row that is renamed, moved, added or removed
    // therefore changes the shape; a row with a new value under the same title does not.
    const auto titles = [&shape](const QString &part, const QList<ManuscriptReadinessRow> &rows) {
        shape.append(part + QString::number(rows.size()));
        for (const ManuscriptReadinessRow &row : rows)
            shape.append(row.title);
    };
    titles(u"summary"_s, manuscriptCompileSummaryRows(manifest, state.freshness, inputs.format, inputs.preset));
    // Chips enter by number alone, so a chip whose text changes does not alter the shape.
    shape.append(u"chips"_s + QString::number(manuscriptMetricChipRows(manifest).size()));
    titles(u"checklist"_s, manuscriptCompileChecklistRows(manifest));
    for (const BookmakingTile &tile : bookmakingTiles(inputs))
        shape.append(u"tile "_s + tile.title);
    // The export list: the status line alone while there are no items.
    if (!state.items.isEmpty())
        shape << u"issues"_s + QString::number(std::min(manifest.issues.size(), shownIssues))
              << u"items"_s + QString::number(std::min(state.items.size(), shownExportItems))
              << (state.items.size() > shownExportItems ? u"more"_s : QString());
    return shape;
}

// The header takes the view by pointer and registers its setters in it, so `view` has to outlive
// the widgets made here along with their setters.
void ProjectOverviewPanel::manuscriptBuildCard(AppModel &model, ManuscriptCardViewState &view, QVBoxLayout *layout,
                                               QWidget *parent)
{
    ManuscriptTopic &manuscript = model.manuscript();
    const ManuscriptDeliveryState &state = manuscript.manuscriptDeliveryState();
    layout->addWidget(new ProjectOverviewAXMarker(u"manuscriptBuild.card"_s, u"成书台"_s, parent));
    layout->addWidget(manuscriptCardHeader(model, state, &view, parent));
    auto *description = new WrappedLabel(
        u"默认只取正式正文，按 Binder / Compile 顺序整理成可交付手稿；模板、封面、目录、样式、候选隔离和导出收据都在这里确认。"_s,
        parent, WrappedLabel::Hints::fromWidth);
    description->setObjectName(u"manuscriptBuild.description"_s);
    styleText(description, ToneColor::secondary, 0);
    layout->addWidget(description);
}

void ProjectOverviewPanel::manuscriptCardControls(AppModel &model, ManuscriptCardViewState &view, QVBoxLayout *layout,
                                                  QWidget *parent)
{
    // Read afresh from the topic and used for the first fill; later changes reach these widgets
    // through the setters that the sections add to `view`.
    const ManuscriptDeliveryState &state = model.manuscript().manuscriptDeliveryState();
    layout->addWidget(bookmakingBench(model, state, parent, &view));
    layout->addWidget(manuscriptFormatTemplateSection(model, parent, &view));
    layout->addWidget(manuscriptOptionsDisclosure(model, view, parent));
}

void ProjectOverviewPanel::manuscriptCardTail(AppModel &model, ManuscriptCardViewState &view, QVBoxLayout *layout,
                                              QWidget *parent)
{
    const ManuscriptDeliveryState &state = model.manuscript().manuscriptDeliveryState();
    layout->addWidget(manuscriptDeliveryFreshnessRow(model, state, parent, &view));
    layout->addWidget(manuscriptExportListPreview(state, parent, &view));
}

// `view` may be null: the button and the menu are then filled once from `state` and do not follow
// later changes.
QWidget *ProjectOverviewPanel::manuscriptCardHeader(AppModel &model, const ManuscriptDeliveryState &state,
                                                    ManuscriptCardViewState *view, QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setObjectName(u"manuscriptBuild.header"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(symbolLabel(u"text.book.closed"_s, ToneColor::primary, 16, header));
    QLabel *title = toneLabel(u"成书台"_s, ToneColor::primary, 2, true, header, u"manuscriptBuild.card"_s);
    title->setAccessibleName(u"成书台"_s);
    row->addWidget(title);
    row->addSpacing(8);
    row->addStretch(1);
    auto *primary = new QPushButton(header);
    primary->setObjectName(u"manuscriptBuild.primaryAction"_s);
    // Captures the button alone and reads the rest from the state it is handed, so a later run
    // shows that state and not the one the header was built with.
    showInPlace(view, state, [primary](const ManuscriptDeliveryState &now) {
        const ManuscriptDeliveryActionHint &hint = now.hint;
        // The icon is made anew only when the symbol's name differs from the one noted on the
        // button, as icons themselves cannot be compared. The null test covers the first run with
        // an empty name, which would equal the property not yet set.
        if (primary->property("symbol").toString() != hint.systemImage || primary->icon().isNull()) {
            primary->setIcon(symbolIcon(hint.systemImage, toneColor(ToneColor::primary)));
            primary->setProperty("symbol", hint.systemImage);
        }
        primary->setText(hint.primaryActionTitle);
        primary->setToolTip(hint.detail);
    });
    primary->setDefault(true);
    primary->setAutoDefault(false);
    // The header is the context, so the connection ends with it; `model` is held by reference and
    // must outlive the header.
    QObject::connect(primary, &QPushButton::clicked, header, [&model] { runManuscriptPrimaryAction(model); });
    row->addWidget(primary);
    row->addWidget(manuscriptActionsMenu(model, view, header));
    return header;
}

// The hint is asked for at the moment of the click, not taken from the button's text. If a
// blocking problem has appeared since the button was last filled, the click runs the readiness
// check instead of an export.
void ProjectOverviewPanel::runManuscriptPrimaryAction(AppModel &model)
{
    ManuscriptTopic &manuscript = model.manuscript();
    if (manuscript.manuscriptCardActionHint().isBlocking)
        manuscript.inspectManuscriptReadiness();
    else
        manuscript.exportManuscript();
}

QWidget *ProjectOverviewPanel::manuscriptActionsMenu(AppModel &model, ManuscriptCardViewState *view, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(u"manuscriptBuild.actionsMenu"_s);
    button->setIcon(symbolIcon(u"ellipsis.circle"_s, toneColor(ToneColor::secondary)));
    button->setFixedSize(26, 26);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAccessibleName(u"成书导出命令"_s);
    button->setToolTip(u"成书导出和记忆命令"_s);
    // setMenu does not take ownership; the button as parent is what deletes the menu.
    auto *menu = new QMenu(button);
    // Returns the action so that an entry whose state changes can be kept, as the volume entry is
    // below; the other callers ignore it. The menu is the context, so the connections end with it.
    const auto item = [menu](const QString &text, const QString &symbol, std::function<void()> run) {
        QAction *action = menu->addAction(symbolIcon(symbol, toneColor(ToneColor::primary)), text);
        QObject::connect(action, &QAction::triggered, menu, std::move(run));
        return action;
    };
    ManuscriptTopic &manuscript = model.manuscript();
    item(u"导出前检查"_s, u"doc.text.magnifyingglass"_s, [&manuscript] { manuscript.inspectManuscriptReadiness(); });
    // Names its format in the call, unlike the primary action, which passes none.
    item(u"快速 Markdown"_s, u"doc.plaintext"_s,
         [&manuscript] { manuscript.exportManuscript(ManuscriptExportFormat::markdown); });
    item(u"刷新预览"_s, u"arrow.clockwise"_s, [&manuscript] { manuscript.refreshManuscriptBuildPreview(true, false); });
    menu->addSeparator();
    QAction *volume = item(u"定稿当前卷记忆"_s, u"checkmark.seal"_s, [&model] { finalizeCurrentVolumeMemory(model); });
    // Enabled by the editor's selection, not by the delivery state handed in: with no file
    // selected there is no current volume to finalize. The setter must be run after a change of
    // selection too. The whole-book entry below needs no selection and has no setter.
    showInPlace(view, model.manuscript().manuscriptDeliveryState(), [volume, &model](const ManuscriptDeliveryState &) {
        volume->setEnabled(!model.editor().selectedURL().isEmpty());
    });
    item(u"定稿全书记忆"_s, u"checkmark.seal.fill"_s, [&model] { finalizeWholeBookMemory(model); });
    button->setMenu(menu);
    return button;
}

QWidget *ProjectOverviewPanel::manuscriptOptionsDisclosure(AppModel &model, ManuscriptCardViewState &view,
                                                           QWidget *parent)
{
    auto *label = toneLabel(u"补充材料与导出细节"_s, ToneColor::primary, 0, false, nullptr);
    ManuscriptTopic &manuscript = model.manuscript();
    // The boxes are made by the function passed in, which may run long after this method returns.
    // It therefore captures the topic, which must outlive the disclosure, and no local widget.
    auto *disclosure = new DisclosureGroup(
        label,
        [&manuscript] {
            auto *content = new QWidget;
            auto *column = new QVBoxLayout(content);
            column->setContentsMargins(0, 6, 0, 0);
            column->setSpacing(6);
            for (const auto &[text, flag] : manuscriptOptionToggles()) {
                auto *box = new QCheckBox(text, content);
                box->setObjectName(u"manuscriptBuild.option."_s + text);
                QFont caption = box->font();
                caption.setPointSizeF(caption.pointSizeF() - 1);
                box->setFont(caption);
                // Set before the signal is connected, so showing the present value writes nothing
                // back to the options.
                box->setChecked(manuscript.manuscriptBuildOptions().*flag);
                // The member pointer is copied into the slot, which is called long after the
                // loop's own names are gone.
                QObject::connect(box, &QCheckBox::toggled, content, [&manuscript, flag = flag](bool on) {
                    // Breaks the circle between options and boxes. If an option is turned off
                    // elsewhere, the setter below unchecks its box, the box emits toggled(false),
                    // and the option, already false, is not modified again.
                    if (manuscript.manuscriptBuildOptions().*flag != on)
                        manuscript.manuscriptBuildOptions.modify([&](ManuscriptBuildOptions &o) { o.*flag = on; });
                });
                column->addWidget(box);
            }
            return content;
        },
        view.optionsExpanded, parent);
    disclosure->setObjectName(u"manuscriptBuild.optionsDisclosure"_s);
    // Writes the open state back to the view that supplied it above, so a card rebuilt with the
    // same view opens as the user left it. The view is held by reference and must outlive the
    // disclosure.
    QObject::connect(disclosure, &DisclosureGroup::expandedChanged, disclosure,
                     [&view](bool on) { view.optionsExpanded = on; });
    // The toggles, once made, follow options set elsewhere.
    showInPlace(
        &view, manuscript.manuscriptDeliveryState(), [disclosure, &manuscript](const ManuscriptDeliveryState &) {
            // Nothing to update while the boxes have not been made, and nothing is missed: they
            // read the options current at that time when they are.
            if (!disclosure->content())
                return;
            const ManuscriptBuildOptions &options = manuscript.manuscriptBuildOptions();
            // Boxes are looked up by name on each run instead of being held by pointer, since they
            // may not exist when this setter is registered.
            for (const auto &[text, flag] : manuscriptOptionToggles())
                if (auto *box = disclosure->content()->findChild<QCheckBox *>(u"manuscriptBuild.option."_s + text))
                    box->setChecked(options.*flag);
        });
    return disclosure;
}
