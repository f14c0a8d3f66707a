#include "ui/threadboard/SnapshotRestoreView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/DesignComponents.h"
#include "vault/HistoryTopic.h"

SnapshotRestoreView::SnapshotRestoreView(AppModel &model, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("snapshotRestoreView"));
    setWindowTitle(QStringLiteral("当前文件快照"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(toneLabel(QStringLiteral("当前文件快照"), ToneColor::primary, 2, true, this));
    model.history().refreshFileSnapshots(true);
    m_status = toneLabel(model.history().snapshotStatus(), ToneColor::secondary, 0, false, this,
                         QStringLiteral("snapshotRestore.status"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    QLabel *note = toneLabel(QStringLiteral("快照恢复视图尚未接入，快照未改动。"), ToneColor::secondary, 0, false, this);
    note->setWordWrap(true);
    layout->addWidget(note);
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
            m_status->setText(model.history().snapshotStatus());
    });
}
