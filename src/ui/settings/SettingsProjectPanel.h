#pragma once

#include <functional>

#include <QList>
#include <QWidget>

class AdaptiveHeader;
class AppModel;
class PublishedBase;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SurfaceFrame;

// The "项目与迁移" page: the open vault's state with its recovery clue and
// a few maintenance actions, the project and software migration packages,
// the WebDAV form with its test and the upload of a package copy, and the
// testers' diagnostics package. It keeps nothing of its own: every line is
// a topic's status and follows that topic, every button runs one operation,
// and the WebDAV fields write their WebDAVTopic properties as the writer
// types (only the three buttons and the page commit store them).
class SettingsProjectPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsProjectPanel(AppModel &model, QWidget *parent = nullptr);

    QLabel *vaultPath() const { return m_path; }
    // The card of that object name ("projectStatusSection", "migrationSection",
    // "softwareMigrationSection", "webDAVSection", "betaFeedbackSection").
    QWidget *section(const QString &name) const;
    QLineEdit *webDAVField(const QString &property) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *projectStatusSection();
    QWidget *projectMaintenanceButtons(QWidget *parent);
    QWidget *migrationSection();
    QWidget *softwareMigrationSection();
    QWidget *webDAVSection();
    QWidget *betaFeedbackSection();
    // Cards 2 to 5: the title beside its status on one line when both fit,
    // else above it (the status then wraps).
    AdaptiveHeader *adaptiveSectionHeader(const QString &title, const QString &icon, const PublishedBase &status,
                                          std::function<QString()> text, QWidget *parent);
    SurfaceFrame *sectionCard(const QString &name, QVBoxLayout *&layout);
    // A status line with its symbol, named after its property, kept in step.
    QWidget *statusLine(const QString &symbol, const PublishedBase &property, const QString &name,
                        std::function<QString()> text, QWidget *parent);
    QPushButton *addButton(QWidget *group, const QString &title, const QString &symbol, const char *name,
                           bool prominent, std::function<void()> run);
    QLineEdit *bindField(const QString &placeholder, const char *name, QString (*read)(AppModel &),
                         void (*write)(AppModel &, const QString &), QWidget *parent);
    void follow(const PublishedBase &property, QLabel *label, std::function<QString()> text);
    void refresh(const PublishedBase *changed);

    struct Line {
        const PublishedBase *property;
        QLabel *label;
        std::function<QString()> text;
    };
    struct Field {
        const PublishedBase *property;
        QLineEdit *edit;
        QString (*read)(AppModel &);
    };

    AppModel &m_model;
    QLabel *m_path = nullptr;
    QLabel *m_skillStatus = nullptr;
    QPushButton *m_upload = nullptr;
    QList<Line> m_lines;
    QList<Field> m_fields;
};
