#include "overview/views/ProjectOverviewPanel.h"

#include <chrono>
#include <memory>
#include <optional>

#include <QShowEvent>
#include <QVBoxLayout>

#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatusOverviewSource.h"
#include "overview/views/ProjectOverviewSectionCard.h"
#include "settings/NovelSettingsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "typst/TypstTopic.h"
#include "ui/AdaptiveGridLayout.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"
#include "vault/VaultTopic.h"

ProjectOverviewPanel::ProjectOverviewPanel(AppModel &model, QWidget *parent, Build build)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("projectOverviewPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(overviewHeader(model, this));
    auto *manuscriptCard = static_cast<ProjectOverviewSectionCard *>(manuscriptCardSection(model, this, build));
    layout->addWidget(manuscriptCard);
    using Section = SurfaceFrame *(*)(AppModel &, QWidget *);
    static constexpr Section sections[] = {&bookStatusSection, &writingAssetsSection, &healthCheckSection,
                                           &tagReferenceSection, &fileIndexSection};
    if (build == Build::whole) {
        for (const Section make : sections)
            layout->addWidget(make(model, this));
    } else {
        for (qsizetype part = manuscriptCard->partsLeft(); part > 0; --part)
            m_steps.append([manuscriptCard] { manuscriptCard->buildNextPart(); });
        for (const Section make : sections) {
            m_steps.append([this, layout, make] {
                // Above the closing stretch.
                const int at = layout->count() - 1;
                layout->insertWidget(at, make(m_model, this));
                showAddedWidgets(layout, at, at + 1);
            });
        }
    }
    layout->addStretch(1);
    followSignatureInputs();
}

void ProjectOverviewPanel::queueNextStep()
{
    if (m_steps.isEmpty() || m_stepQueued)
        return;
    m_stepQueued = true;
    // Behind a timer rather than the queue: the event loop takes the
    // writer's input and paints between two steps.
    startDelayedTask(this, std::chrono::milliseconds(1), [this] {
        m_stepQueued = false;
        // Hidden, the rest waits for the next appearance.
        if (!isVisible())
            return;
        m_steps.takeFirst()();
        queueNextStep();
    });
}

void ProjectOverviewPanel::followSignatureInputs()
{
    // The published inputs of the book status signature; a publication of one
    // while the panel shows (and the editor shows it) runs the conditional refresh, once per turn of
    // the event loop however many came.
    const std::initializer_list<std::pair<Topic *, const PublishedBase *>> inputs{
        {&m_model.vault(), &m_model.vault().projectRoot},
        {&m_model.intelligence(), &m_model.intelligence().projectIntelligence},
        {&m_model.chapters(), &m_model.chapters().chapterCards},
        {&m_model.chapters(), &m_model.chapters().chapterCollections},
        {&m_model.manuscript(), &m_model.manuscript().manuscriptBuildPreview},
        {&m_model.manuscript(), &m_model.manuscript().manuscriptBuildPreviewStatus},
        {&m_model.aiReview(), &m_model.aiReview().aiReview},
        {&m_model.storygraph(), &m_model.storygraph().storygraphDeltaProposal},
        {&m_model.novelSettings(), &m_model.novelSettings().pendingNovelSettingExtractions},
        {&m_model.editor(), &m_model.editor().selectedURL},
    };
    for (const auto &[topic, property] : inputs) {
        connect(topic, &Topic::changed, this, [this, input = property](const PublishedBase *p) {
            if (p != input || m_signatureRefreshPending || !isVisible())
                return;
            m_signatureRefreshPending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_signatureRefreshPending = false;
                    if (isVisible())
                        m_model.shell().performIfRightPanelVisible(RightPanelMode::overview,
                                                                   [this] { refreshBookStatusOverview(m_model); });
                },
                Qt::QueuedConnection);
        });
    }
}

void ProjectOverviewPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        scheduleAppearanceRefresh(m_model);
    queueNextStep();
}

void ProjectOverviewPanel::scheduleAppearanceRefresh(AppModel &model)
{
    ShellTopic &shell = model.shell();
    shell.scheduleAfterWorkspaceTransition(false, std::chrono::milliseconds(80), [&model] {
        model.shell().performIfRightPanelVisible(RightPanelMode::overview, [&model] { refreshAfterAppearance(model); });
    });
}

void ProjectOverviewPanel::refreshAfterAppearance(AppModel &model)
{
    IntelligenceTopic &intelligence = model.intelligence();
    if (intelligence.projectIntelligence().totalFiles == 0)
        intelligence.loadProjectIntelligenceCache(false);
    ManuscriptTopic &manuscript = model.manuscript();
    if (manuscript.manuscriptBuildPreview().items.isEmpty())
        manuscript.refreshManuscriptBuildPreview(false, false);
    refreshBookStatusOverview(model);
}

SurfaceFrame *ProjectOverviewPanel::manuscriptCardSection(AppModel &model, QWidget *parent, Build build)
{
    ManuscriptTopic &manuscript = model.manuscript();
    // The build line is the last export's or check's result, not the book's
    // state now (the readiness section above follows that): it says when it
    // was recorded.
    auto recordedAt = std::make_shared<QString>();
    auto view = std::make_shared<ManuscriptCardViewState>();
    // In four parts (each a step of a panel built in steps): the header and
    // the description, the readiness, the controls, then the build line and
    // the export list.
    const QList<ProjectOverviewSectionCard::Fill> parts{
        [&model, view](QVBoxLayout *layout, QWidget *content) {
            view->setters.clear();
            view->shape = manuscriptCardShape(model);
            manuscriptBuildCard(model, *view, layout, content);
        },
        [&model, &manuscript, view](QVBoxLayout *layout, QWidget *content) {
            layout->addWidget(manuscriptReadinessSection(model, manuscript.manuscriptDeliveryState(), *view, content));
        },
        [&model, view](QVBoxLayout *layout, QWidget *content) {
            manuscriptCardControls(model, *view, layout, content);
        },
        [&model, &manuscript, recordedAt, view](QVBoxLayout *layout, QWidget *content) {
            auto *line = new WrappedLabel(QString(), content, WrappedLabel::Hints::fromWidth);
            line->setObjectName(QStringLiteral("manuscriptBuild.status"));
            line->setTextFormat(Qt::PlainText);
            styleText(line, ToneColor::secondary, 0);
            showInPlace(view.get(), manuscript.manuscriptDeliveryState(),
                        [line, &manuscript, recordedAt](const ManuscriptDeliveryState &) {
                            QString text = manuscript.manuscriptBuildStatus();
                            if (!recordedAt->isEmpty() && !text.trimmed().isEmpty())
                                text += QStringLiteral("（记录于 ") + *recordedAt + u'）';
                            line->setText(text);
                        });
            layout->addWidget(line);
            manuscriptCardTail(model, *view, layout, content);
        }};
    auto *card =
        new ProjectOverviewSectionCard(parts, 10,
                                       build == Build::inSteps ? ProjectOverviewSectionCard::FirstBuild::inSteps
                                                               : ProjectOverviewSectionCard::FirstBuild::whole,
                                       parent);
    card->setObjectName(QStringLiteral("manuscriptCardSection"));
    // Of the same shape, the shown content takes the new texts in place.
    card->setUpdate([&model, &manuscript, view](QWidget *) {
        if (manuscriptCardShape(model) != view->shape)
            return false;
        const ManuscriptDeliveryState &state = manuscript.manuscriptDeliveryState();
        // A copy: should a setter lead to the card being made again, the
        // list it runs from stays whole (the old widgets go later).
        const QList<ManuscriptCardViewState::Setter> setters = view->setters;
        for (const ManuscriptCardViewState::Setter &set : setters)
            set(state);
        return true;
    });
    // An input the delivery state follows too (the preset, the template, the
    // open file, the vault) would show the card twice, now and with the new
    // judgement a turn later: the judgement is worked out now, and its
    // publication shows the card once with both.
    const auto show = [card, &manuscript] {
        const int shown = card->buildCount();
        (void)manuscript.currentDeliveryState();
        if (card->buildCount() == shown)
            card->rebuild();
    };
    QObject::connect(&manuscript, &Topic::changed, card, [card, show, &manuscript, recordedAt](const PublishedBase *p) {
        if (p == &manuscript.manuscriptBuildOptions) {
            show();
            return;
        }
        if (p == &manuscript.manuscriptBuildStatus)
            *recordedAt = displayTimestampNow();
        else if (p != &manuscript.manuscriptDeliveryState)
            return;
        card->rebuild();
    });
    // The template rows, tiles and gallery follow the preset, the settings
    // and the compiler check; the cover tile and its buttons the project
    // metadata; the memory command the open file.
    TypstTopic &typst = model.typst();
    QObject::connect(&typst, &Topic::changed, card, [show, &typst, &manuscript](const PublishedBase *p) {
        if (p == &typst.typstBookPreset || p == &typst.typstBookSettings || p == &typst.typstCompilerStatus)
            show();
        // The template is the judgement's alone: shown when that moves.
        else if (p == &typst.typstTemplateCode)
            (void)manuscript.currentDeliveryState();
    });
    // Of the project metadata only the cover is shown: a book field edited
    // elsewhere makes nothing again.
    VaultTopic &vault = model.vault();
    auto cover = std::make_shared<std::optional<QString>>(vault.projectMetadata().coverImageRelativePath);
    QObject::connect(&vault, &Topic::changed, card, [show, &vault, cover](const PublishedBase *p) {
        if (p == &vault.projectMetadata) {
            if (*cover == vault.projectMetadata().coverImageRelativePath)
                return;
            *cover = vault.projectMetadata().coverImageRelativePath;
        } else if (p != &vault.projectMetadataStatus) {
            return;
        }
        show();
    });
    EditorTopic &editor = model.editor();
    QObject::connect(&editor, &Topic::changed, card, [show, &editor](const PublishedBase *p) {
        if (p == &editor.selectedURL)
            show();
    });
    return card;
}

ProjectOverviewAXMarker::ProjectOverviewAXMarker(const QString &identifier, const QString &label, QWidget *parent)
    : QLabel(label, parent)
    , m_identifier(identifier)
    , m_label(label)
{
    setObjectName(identifier);
    setAccessibleName(label);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    QFont tiny = font();
    tiny.setPointSizeF(1);
    setFont(tiny);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, withOpacity(toneColor(ToneColor::primary), 0.01));
    setPalette(palette);
    setFixedSize(1, 1);
}

AdaptiveGridLayout *ProjectOverviewPanel::makeGrid(const GridColumns &grid, QWidget *parent)
{
    auto *layout = new AdaptiveGridLayout(grid.minimumWidth, grid.spacing, parent);
    if (grid.maximumWidth > 0)
        layout->setMaximumCellWidth(grid.maximumWidth);
    if (grid.count > 0)
        layout->setFixedColumnCount(grid.count);
    return layout;
}
