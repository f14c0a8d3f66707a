/*
 * Shows the snapshot status of the current file in a small dialog and has the history topic read
 * the snapshots again in a started task. One label is written at three moments: on construction,
 * when the published status changes, and after that refresh, when m_loaded adds the closing note.
 */
#include "ui/threadboard/SnapshotRestoreView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "ui/DesignComponents.h"
#include "vault/HistoryTopic.h"

SnapshotRestoreView::SnapshotRestoreView(AppModel &model, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("snapshotRestoreView"));
    setWindowTitle(QStringLiteral("当前文件快照"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(toneLabel(QStringLiteral("当前文件快照"), ToneColor::primary, 2, true, this));
    m_status = toneLabel(QString(), ToneColor::secondary, 0, false, this, QStringLiteral("snapshotRestore.status"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    layout->addLayout(row);
    connect(&model.history(), &Topic::changed, this, [this, &model](const PublishedBase *p) {
        if (p == &model.history().snapshotStatus)
            showStatus();
    });
    showStatus();
    // The opener says "正在加载…" after this sheet is up: the list is read behind it.
    startTask(this, [this] {
        m_model.history().refreshFileSnapshots(true);
        // Set after the refresh, so a status published while it runs appears without the note; the
        // call below adds it even when the status came out unchanged.
        m_loaded = true;
        showStatus();
    });
}

void SnapshotRestoreView::showStatus()
{
    QString line = TextUnits::trimmed(m_model.history().snapshotStatus());
    if (m_loaded) {
        // The full stops go so the note can follow a semicolon: "已读取。" becomes "已读取；" and the
        // note.
        while (line.endsWith(u'。'))
            line.chop(1);
        const QString note = QStringLiteral("快照恢复视图尚未接入，快照未改动。");
        line = line.isEmpty() ? note : line + u'；' + note;
    }
    m_status->setText(line);
}
