#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QWidget>

#include "settings/NovelSettingRecords.h"

class AppModel;
class PublishedBase;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QVBoxLayout;

// The "当前条目" editor of the Story Bible page: the fields common to all
// kinds over the block of the selected kind (a page of a QStackedWidget).
// Every control edits the topic's draft at once; the draft reaches the Story
// Bible only through the page's save operations. A list field is shown as
// one entry a line and re-rendered from the draft when it loses focus (so a
// new line being typed stays) or when the draft changes from outside.
class SettingItemEditor final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingItemEditor(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(SettingItemEditor)

    QLabel *trustLabel() const { return m_trust; }
    QStackedWidget *kindBlocks() const { return m_blocks; }
    // The control of a field label ("名称", "别名（每行一个）", …) on the
    // common part or the shown block; null when none is there.
    QWidget *field(const QString &label) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One control bound to one part of the draft.
    struct Binding {
        QWidget *control = nullptr;
        QString label;
        std::function<QString(const NovelSettingItem &)> read;
        std::function<void(NovelSettingItem &, const QString &)> write;
        // Shown from the draft only on focus-out or an outside change.
        bool rendersOnFocusOut = false;
    };
    QLineEdit *singleLine(QWidget *parent, const QString &label, QString NovelSettingItem::*member);
    QLineEdit *singleLine(QWidget *parent, const QString &label, std::function<QString(const NovelSettingItem &)> read,
                          std::function<void(NovelSettingItem &, const QString &)> write);
    QWidget *multiLine(QWidget *parent, const QString &label, QString NovelSettingItem::*member);
    QWidget *lineList(QWidget *parent, const QString &label, QStringList NovelSettingItem::*member);
    QWidget *historyLines(QWidget *parent, const QString &label);
    QWidget *textBox(QWidget *parent, const QString &label, int minimumHeight,
                     std::function<QString(const NovelSettingItem &)> read,
                     std::function<void(NovelSettingItem &, const QString &)> write, bool rendersOnFocusOut);
    QWidget *block(const QList<QWidget *> &controls);
    void edit(const Binding &binding, const QString &text);
    void onSettingsChanged(const PublishedBase *property);
    void showDraft();
    void showKind();

    AppModel &m_model;
    QLabel *m_trust = nullptr;
    QStackedWidget *m_blocks = nullptr;
    QList<Binding> m_bindings;
    // Set while the editor writes the draft or its controls itself.
    bool m_applying = false;
    QWidget *m_editing = nullptr;
};
