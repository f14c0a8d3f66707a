/*
 * Shows the project snapshot as three text blocks with a rebuild button below them. The
 * constructor creates the labels, subscribes to the intelligence topic and fills the labels once;
 * after that, showState rewrites them whenever the snapshot or its status line is published. The
 * button does not touch the labels itself: it starts the rebuild, and new text arrives through the
 * same subscription.
 */
#include "overview/views/ProjectOverviewPage.h"

#include <algorithm>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "intelligence/IntelligenceTopic.h"
#include "ui/DesignComponents.h"
#include "ui/NORVELLECommands.h"
#include "ui/WrappedLabel.h"

ProjectOverviewPage::ProjectOverviewPage(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new NORVELLESectionHeader(QStringLiteral("项目总览"),
                                                QStringLiteral("章节、字数、标签引用和健康检查"),
                                                QStringLiteral("chart.bar.doc.horizontal"), this));

    SurfaceFrame *card = makeSectionCard(this);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setSpacing(6);
    // showState dereferences all three labels without a null check, so they have to exist before
    // the first call to it.
    m_status = new WrappedLabel(card);
    m_status->setObjectName(QStringLiteral("projectIntelligenceStatus"));
    styleText(m_status, ToneColor::secondary, 0);
    m_counts = new WrappedLabel(card);
    m_counts->setObjectName(QStringLiteral("projectIntelligenceCounts"));
    styleText(m_counts, ToneColor::primary, 1);
    m_warnings = new WrappedLabel(card);
    m_warnings->setObjectName(QStringLiteral("projectIntelligenceWarnings"));
    styleText(m_warnings, ToneColor::secondary, 0);
    // The reading order differs from the order of creation: counts first, then warnings, with the
    // status line at the bottom.
    cardLayout->addWidget(m_counts);
    cardLayout->addWidget(m_warnings);
    cardLayout->addWidget(m_status);
    layout->addWidget(card);

    auto *rebuild = new QPushButton(QStringLiteral("重建项目总览与健康检查"), this);
    rebuild->setObjectName(QStringLiteral("rebuildProjectOverview"));
    connect(rebuild, &QPushButton::clicked, this, [this] { rebuildProjectOverview(m_model); });
    layout->addWidget(rebuild, 0, Qt::AlignLeft);

    IntelligenceTopic &intelligence = m_model.intelligence();
    // The signal covers the whole topic, so the handler compares the address of the published
    // property and ignores the others. Capturing the local reference is fine after the constructor
    // returns, because it refers to the topic itself.
    connect(&intelligence, &Topic::changed, this, [this, &intelligence](const PublishedBase *p) {
        if (p == &intelligence.projectIntelligence || p == &intelligence.projectIntelligenceStatus)
            showState();
    });
    // The subscription reports later publications; this call shows what the topic already holds.
    showState();
}

// Either publication redraws all three labels from the current values, so no partial update has to
// be tracked.
void ProjectOverviewPage::showState()
{
    const IntelligenceTopic &intelligence = m_model.intelligence();
    const ProjectIntelligenceSnapshot &snapshot = intelligence.projectIntelligence();
    m_status->setText(intelligence.projectIntelligenceStatus());
    // Each arg call fills the lowest marker still left, so the calls must follow the numbering: 12
    // chapters and 9 outlines begin the line as "12 章 · 9 细纲".
    m_counts->setText(QStringLiteral("%1 章 · %2 细纲 · %3 交接记录 · %4 字 · %5 个文件 · %6 标签 · %7 引用")
                          .arg(snapshot.chapterCount)
                          .arg(snapshot.outlineCount)
                          .arg(snapshot.handoffCount)
                          .arg(snapshot.totalWords)
                          .arg(snapshot.totalFiles)
                          .arg(snapshot.tags.size())
                          .arg(snapshot.references.size()));
    // The first warnings as the health card lists them; the count says when it is not all of them.
    constexpr qsizetype kShownWarnings = 8;
    const qsizetype total = snapshot.warnings.size();
    // Bounds the loop below, so at(i) stays inside the list. With 11 warnings, 8 are shown and the
    // heading reads "健康检查 11 条，列出前 8 条"; with exactly 8, both numbers agree and the short heading
    // is used.
    const qsizetype shown = std::min(total, kShownWarnings);
    QStringList lines;
    for (qsizetype i = 0; i < shown; ++i) {
        const ProjectHealthWarning &warning = snapshot.warnings.at(i);
        lines.append(warning.level + QStringLiteral(" · ") + warning.title);
    }
    const QString heading = shown == total ? QStringLiteral("健康检查 %1 条：\n").arg(total)
                                           : QStringLiteral("健康检查 %1 条，列出前 %2 条：\n").arg(total).arg(shown);
    // An empty list drops the heading and shows a plain notice. Otherwise the heading already ends
    // in a line break, so the first warning starts on its own line.
    m_warnings->setText(lines.isEmpty() ? QStringLiteral("暂无健康提醒") : heading + lines.join(u'\n'));
}
