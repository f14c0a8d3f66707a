/*
 * Lays out a fixed page for one folder: a header row with an icon tile, the folder's name and a
 * subtitle, and under it one centred message that takes the remaining height. The constructor does
 * all the work and reads the model once for the name and the path. No signal is connected and the
 * model is not kept, so the labels go on showing the values of that moment.
 */
#include "ui/threadboard/ContainerWorkspaceView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "ui/DesignComponents.h"
#include "vault/VaultTopic.h"

ContainerWorkspaceView::ContainerWorkspaceView(AppModel &model, const QString &containerURL, QWidget *parent)
    : QWidget(parent)
    , m_containerURL(containerURL)
{
    setObjectName(QStringLiteral("containerWorkspace.root"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new NORVELLEGlassIconTile(QStringLiteral("folder.fill"), 34, toneColor(ToneColor::accent), false,
                                                18.0 / 34.0, this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = toneLabel(model.chapters().containerDisplayName(containerURL), ToneColor::primary, 2, true, this,
                        QStringLiteral("containerTitle"));
    // An empty relative path leaves the subtitle at "Threadboard"; a path such as "draft/one"
    // makes it "Threadboard · draft/one".
    const QString relative = model.vault().vaultRelativePath(containerURL);
    QString subtitle = QStringLiteral("Threadboard");
    if (!relative.isEmpty())
        subtitle += QStringLiteral(" · ") + relative;
    m_subtitle = toneLabel(subtitle, ToneColor::secondary, 0, false, this, QStringLiteral("containerSubtitle"));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    m_placeholder = toneLabel(QStringLiteral("这个文件夹的章节工程板还未接入；请从左侧文件树打开章节文件继续写作。"),
                              ToneColor::secondary, 0, false, this, QStringLiteral("containerPlaceholder"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    column->addWidget(m_placeholder, 1);
}
