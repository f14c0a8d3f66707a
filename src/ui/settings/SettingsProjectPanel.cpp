/*
 * Builds the project page of the settings: five cards for project status, project migration,
 * software migration, WebDAV upload and beta feedback. While building, the section methods
 * register each changing label in m_lines and each WebDAV input in m_fields, together with the
 * model property it shows and a function that reads it. Five topics then report their changes to
 * one refresh method, which updates the entries whose property matches. Buttons call straight into
 * the topics, and typing writes into the WebDAV topic at once, so the model holds the current
 * values and the widgets follow it.
 */
#include "ui/settings/SettingsProjectPanel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "backup/BackupTopic.h"
#include "chapters/ChaptersTopic.h"
#include "skills/SkillsTopic.h"
#include "ui/DesignComponents.h"
#include "ui/settings/SettingsBackupPanel.h"
#include "ui/settings/SettingsChromeViews.h"
#include "vault/VaultTopic.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;
using namespace SettingsParts;

namespace {

// The account and password fields: wide enough for an account name, so
// the pair goes side by side only where both have that room.
class CredentialField final : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
    // Only the preferred width is replaced; the height still comes from the style. It is a hint
    // and no minimum, so a narrow page can still shrink the field.
    QSize sizeHint() const override { return {240, QLineEdit::sizeHint().height()}; }
};

} // namespace

// The sections must be built before the signals are connected and before the first refresh. They
// fill m_lines and m_fields and create m_skillStatus and m_upload, which refresh uses without a
// null check.
SettingsProjectPanel::SettingsProjectPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"projectPanel"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    outer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    outer->addWidget(projectStatusSection());
    outer->addWidget(migrationSection());
    outer->addWidget(softwareMigrationSection());
    outer->addWidget(webDAVSection());
    outer->addWidget(betaFeedbackSection());
    // One slot can serve five topics because the signal carries the address of the changed
    // property, and that address already identifies it across topics. A label that follows a
    // property of a further topic needs that topic in this list, or it keeps its first text.
    for (Topic *topic :
         QList<Topic *>{&model.vault(), &model.backup(), &model.chapters(), &model.skills(), &model.webDAV()})
        connect(topic, &Topic::changed, this, &SettingsProjectPanel::refresh);
    // A null property means everything. This call also gives its first text to the path label,
    // which is created empty.
    refresh(nullptr);
}

// Finds any descendant widget by object name, not just the cards. Some names occur twice, such as
// vaultHealthStatus in the status card and in the migration card; the first match is returned
// then, and null if there is none.
QWidget *SettingsProjectPanel::section(const QString &name) const
{
    return findChild<QWidget *>(name, Qt::FindChildrenRecursively);
}

// The argument is the name given to bindField, for instance "webDAVUsername", since that becomes
// the field's object name. Unknown names give null.
QLineEdit *SettingsProjectPanel::webDAVField(const QString &property) const
{
    for (const Field &field : m_fields)
        if (field.edit->objectName() == property)
            return field.edit;
    return nullptr;
}

// Hands the card's inner layout back through the reference, so callers pass a null pointer and use
// it afterwards. The top alignment keeps the rows together when the card is taller than its
// content.
SurfaceFrame *SettingsProjectPanel::sectionCard(const QString &name, QVBoxLayout *&layout)
{
    SurfaceFrame *frame = card(this, layout, 10);
    frame->setObjectName(name);
    layout->setAlignment(Qt::AlignTop);
    return frame;
}

// Registers a label without setting its text; that is left to the caller or to the next refresh.
// The property is kept by address and must live as long as the panel. A label may be registered
// more than once, under a different property each time.
void SettingsProjectPanel::follow(const PublishedBase &property, QLabel *label, std::function<QString()> text)
{
    m_lines.append({&property, label, std::move(text)});
}

QWidget *SettingsProjectPanel::statusLine(const QString &symbol, const PublishedBase &property, const QString &name,
                                          std::function<QString()> text, QWidget *parent)
{
    // text() is called here for the first value, before the function is moved into follow below.
    // Swapping these steps would call an emptied std::function, which throws.
    QWidget *row = symbolText(symbol, text(), parent, -1);
    // The caption beside the symbol carries the text.
    const QList<QLabel *> labels = row->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    // Relies on symbolText placing its caption after the symbol among the direct children; a
    // change to that order would put the status text on the wrong label.
    QLabel *label = labels.last();
    label->setObjectName(name);
    // Status texts can contain paths or error messages. Plain text keeps characters such as "<"
    // from being read as markup.
    label->setTextFormat(Qt::PlainText);
    follow(property, label, std::move(text));
    return row;
}

// The status label is the last entry in m_lines when this returns. The callers depend on that to
// give it an object name through m_lines.last(), so nothing may be registered between the two
// steps.
AdaptiveHeader *SettingsProjectPanel::adaptiveSectionHeader(const QString &title, const QString &icon,
                                                            const PublishedBase &status, std::function<QString()> text,
                                                            QWidget *parent)
{
    QLabel *line = settingsHeaderStatus(parent);
    line->setText(text());
    follow(status, line, std::move(text));
    return SettingsBackupPanel::settingsCardHeader(title, icon, line, parent);
}

QPushButton *SettingsProjectPanel::addButton(QWidget *group, const QString &title, const QString &symbol,
                                             const char *name, bool prominent, std::function<void()> run)
{
    QPushButton *b = button(title, symbol, group, prominent);
    b->setObjectName(QString::fromLatin1(name));
    connect(b, &QPushButton::clicked, this, [run = std::move(run)] { run(); });
    // Only an adaptive group places the button itself. With any other parent, such as the card in
    // the feedback section, the cast gives null and the caller has to add the returned button to a
    // layout.
    if (auto *buttons = qobject_cast<NORVELLEAdaptiveButtonGroup *>(group))
        buttons->addButton(b);
    return b;
}

QWidget *SettingsProjectPanel::projectStatusSection()
{
    QVBoxLayout *layout = nullptr;
    SurfaceFrame *frame = sectionCard(u"projectStatusSection"_s, layout);
    VaultTopic &vault = m_model.vault();
    BackupTopic &backup = m_model.backup();
    layout->addWidget(SettingsBackupPanel::settingsCardHeader(u"当前项目状态"_s, u"folder"_s, nullptr, frame));

    // The whole path, wrapped wherever it must, selectable.
    m_path = new QLabel(frame);
    m_path->setObjectName(u"projectRoot"_s);
    m_path->setTextFormat(Qt::PlainText);
    m_path->setWordWrap(true);
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    styleText(m_path, ToneColor::primary, -1);
    // Capturing the local reference by reference binds to the topic it refers to, not to the local
    // name, so the lambda stays valid after this method returns. The same holds for the other text
    // functions in these sections.
    follow(vault.projectRoot, m_path, [&vault] { return vault.projectRoot(); });
    layout->addWidget(m_path);

    layout->addWidget(
        caption(u"这里主要用来看当前项目路径、恢复线索和少量维护动作。主写作动作已经集中到左侧项目、右侧 AI / "
                u"写作和系统菜单。"_s,
                frame, -1));
    layout->addWidget(statusLine(
        u"lock.shield"_s, vault.projectVaultSafetyStatus, u"projectVaultSafetyStatus"_s,
        [&vault] { return vault.projectVaultSafetyStatus(); }, frame));
    layout->addWidget(statusLine(
        u"stethoscope"_s, backup.vaultHealthStatus, u"vaultHealthStatus"_s,
        [&backup] { return backup.vaultHealthStatus(); }, frame));
    layout->addWidget(statusLine(
        u"bolt.horizontal.circle"_s, vault.projectOpenPipelineStatus, u"projectOpenPipelineStatus"_s,
        [&vault] { return vault.projectOpenPipelineStatus(); }, frame));
    layout->addWidget(statusLine(
        u"tray.and.arrow.down"_s, backup.externalVaultImportStatus, u"externalVaultImportStatus"_s,
        [&backup] { return backup.externalVaultImportStatus(); }, frame));

    // The clue names the marker and the latest backup: it follows both.
    QLabel *clue =
        settingsWrapLabel(vault.vaultOpenMarkerSummary(), ToneColor::secondary, -2, frame, u"projectRecoveryClue"_s);
    clue->setTextFormat(Qt::PlainText);
    const auto clueText = [&vault] { return vault.vaultOpenMarkerSummary(); };
    // Two entries share one label and one function, so a change to either property rereads the
    // summary. A full refresh reads it twice, and the second pass finds the text already equal.
    follow(backup.latestBackupURL, clue, clueText);
    follow(vault.projectRoot, clue, clueText);
    layout->addWidget(clue);

    layout->addWidget(caption(
        u"主纲要、Vault 和项目工程入口已集中到左侧“项目”。这里保留状态、恢复线索和少量维护入口。"_s, frame, -1));
    layout->addWidget(projectMaintenanceButtons(frame));
    return frame;
}

QWidget *SettingsProjectPanel::projectMaintenanceButtons(QWidget *parent)
{
    auto *group = new NORVELLEAdaptiveButtonGroup(8, parent);
    group->setObjectName(u"projectMaintenanceButtons"_s);
    AppModel *model = &m_model;
    addButton(group, u"切换 Vault"_s, u"folder"_s, "switchVault", false, [model] { model->vault().openVault(); });
    addButton(group, u"导入外部项目"_s, u"tray.and.arrow.down"_s, "importExternalVault", false,
              [model] { model->backup().importExternalVault(); });
    addButton(group, u"补齐缺项"_s, u"wrench.and.screwdriver"_s, "fillMissingVaultItems", false,
              [model] { model->backup().fillMissingVaultItems(); });
    addButton(group, u"刷新打开标记"_s, u"lock.rotation"_s, "refreshVaultOpenMarker", false,
              [model] { model->vault().writeVaultOpenMarker(); });
    return group;
}

QWidget *SettingsProjectPanel::migrationSection()
{
    QVBoxLayout *layout = nullptr;
    SurfaceFrame *frame = sectionCard(u"migrationSection"_s, layout);
    VaultTopic &vault = m_model.vault();
    BackupTopic &backup = m_model.backup();
    ChaptersTopic &chapters = m_model.chapters();
    AdaptiveHeader *header = adaptiveSectionHeader(
        u"迁移与项目自包含"_s, u"shippingbox"_s, backup.migrationStatus, [&backup] { return backup.migrationStatus(); },
        frame);
    // Has to follow the header call directly: the statusLine calls below append further entries,
    // and last() would then name one of their labels.
    m_lines.last().label->setObjectName(u"migrationStatus"_s);
    layout->addWidget(header);
    layout->addWidget(
        caption(u"项目迁移包会包含小说文件、.norvelle 设定库和项目内 skills；软件迁移包单独搬走 App 通用规则和偏好。"
                u"外部助手的 .codex/skills 不属于 Norvelle 资产。API Key 留在本机钥匙串，不会导出。"_s,
                frame, -1));
    layout->addWidget(statusLine(
        u"checkmark.circle"_s, vault.projectMetadataStatus, u"projectMetadataStatus"_s,
        [&vault] { return vault.projectMetadataStatus(); }, frame));
    layout->addWidget(statusLine(
        u"list.bullet.rectangle"_s, chapters.chapterIndexStatus, u"chapterIndexStatus"_s,
        [&chapters] { return chapters.chapterIndexStatus(); }, frame));
    layout->addWidget(statusLine(
        u"stethoscope"_s, backup.vaultHealthStatus, u"vaultHealthStatus"_s,
        [&backup] { return backup.vaultHealthStatus(); }, frame));
    layout->addWidget(statusLine(
        u"tray.and.arrow.down"_s, backup.externalVaultImportStatus, u"externalVaultImportStatus"_s,
        [&backup] { return backup.externalVaultImportStatus(); }, frame));
    layout->addWidget(statusLine(
        u"number"_s, chapters.nextChapterCreationStatus, u"nextChapterCreationStatus"_s,
        [&chapters] { return chapters.nextChapterCreationStatus(); }, frame));

    auto *group = new NORVELLEAdaptiveButtonGroup(8, frame);
    AppModel *model = &m_model;
    addButton(group, u"准备项目骨架"_s, u"folder.badge.plus"_s, "prepareProjectSkeleton", false,
              [model] { model->backup().prepareProjectSkeleton(); });
    // The installation reports in the rule pack's line, which this card
    // shows from the first press on: a failure must not pass for success.
    addButton(group, u"当前规则包写入项目"_s, u"square.and.arrow.down.on.square"_s, "installSkillIntoProject", false,
              [this, model] {
                  // Shown before the installation starts, because refresh skips this label while
                  // it is hidden and would drop any status reported during the call. The member is
                  // assigned further down in this method, which is early enough since the handler
                  // runs on a press.
                  m_skillStatus->show();
                  model->skills().installSelectedRulePackIntoProject();
                  // Sets the text directly as well, so the line is right even when the
                  // installation leaves the status as it was and no change reaches refresh.
                  // Changes made while the label was hidden have not been written to it either.
                  m_skillStatus->setText(model->skills().skillStatus());
              });
    addButton(group, u"导出迁移包"_s, u"archivebox"_s, "exportMigrationPackage", true,
              [model] { model->backup().exportProjectMigrationPackage(); });
    addButton(group, u"导入迁移包"_s, u"tray.and.arrow.down"_s, "importMigrationPackage", false,
              [model] { model->backup().importProjectMigrationPackage(); });
    addButton(group, u"导入外部项目"_s, u"tray.and.arrow.down"_s, "importExternalVault", false,
              [model] { model->backup().importExternalVault(); });
    layout->addWidget(group);

    m_skillStatus = caption(QString(), frame, -1);
    m_skillStatus->setObjectName(u"skillStatus"_s);
    m_skillStatus->setTextFormat(Qt::PlainText);
    // An explicit hide is needed: a child that was not hidden would appear together with its card.
    // It also sets the flag that refresh tests through isHidden().
    m_skillStatus->hide();
    SkillsTopic &skills = m_model.skills();
    follow(skills.skillStatus, m_skillStatus, [&skills] { return skills.skillStatus(); });
    layout->addWidget(m_skillStatus);
    return frame;
}

QWidget *SettingsProjectPanel::softwareMigrationSection()
{
    QVBoxLayout *layout = nullptr;
    SurfaceFrame *frame = sectionCard(u"softwareMigrationSection"_s, layout);
    BackupTopic &backup = m_model.backup();
    layout->addWidget(adaptiveSectionHeader(
        u"软件迁移包"_s, u"macwindow.badge.plus"_s, backup.softwareMigrationStatus,
        [&backup] { return backup.softwareMigrationStatus(); }, frame));
    m_lines.last().label->setObjectName(u"softwareMigrationStatus"_s);
    layout->addWidget(caption(
        u"正常安装新版 Norvelle 不需要导入迁移包：启动时会自动读取本机旧偏好、App 托管 Skills、最近 Vault、AI "
        u"运行记录、任务中心、Story Bible、Memory Delta 和写作会话。软件迁移包只负责换电脑或重装环境时搬走 Norvelle "
        u"本机软件层；它不包含任何小说 vault、API Key、Brave Key、WebDAV 密码或 Codex 的 .codex/skills。"_s,
        frame, -1));
    auto *group = new NORVELLEAdaptiveButtonGroup(8, frame);
    AppModel *model = &m_model;
    addButton(group, u"导出软件迁移包"_s, u"square.and.arrow.up.on.square"_s, "exportSoftwarePackage", true,
              [model] { model->backup().exportSoftwareMigrationPackage(); });
    addButton(group, u"导入软件迁移包"_s, u"tray.and.arrow.down"_s, "importSoftwarePackage", false,
              [model] { model->backup().importSoftwareMigrationPackage(); });
    layout->addWidget(group);
    return frame;
}

// Creates one WebDAV input, ties it to the topic in both directions and registers it for refresh.
// read and write are plain function pointers, so the lambdas passed in must not capture anything;
// they get the model as an argument instead.
QLineEdit *SettingsProjectPanel::bindField(const QString &placeholder, const char *name, QString (*read)(AppModel &),
                                           void (*write)(AppModel &, const QString &), QWidget *parent)
{
    // The parent decides the kind of field: inside the adaptive group it becomes the wider
    // credential field, directly in the card an ordinary line edit.
    const bool credential = qobject_cast<NORVELLEAdaptiveButtonGroup *>(parent) != nullptr;
    QLineEdit *edit = credential ? new CredentialField(read(m_model), parent) : new QLineEdit(read(m_model), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(placeholder);
    edit->setClearButtonEnabled(false);
    // Return neither stores nor presses a button: only the buttons and the page commit store.
    edit->installEventFilter(this);
    AppModel *model = &m_model;
    // textEdited fires for the user's edits but not for setText. With textChanged, a value written
    // by refresh would be sent back to the topic as if it had been typed.
    connect(edit, &QLineEdit::textEdited, this, [model, write](const QString &text) { write(*model, text); });
    WebDAVTopic &webDAV = m_model.webDAV();
    const PublishedBase *property = nullptr;
    const QString field = QString::fromLatin1(name);
    // Maps the name to the property that refresh compares against. Names without a branch fall
    // through to the remote folder, so a further field needs its own branch or it would follow the
    // wrong property.
    if (field == u"webDAVBaseURL")
        property = &webDAV.webDAVBaseURL;
    else if (field == u"webDAVUsername")
        property = &webDAV.webDAVUsername;
    else if (field == u"webDAVPassword")
        property = &webDAV.webDAVPassword;
    else
        property = &webDAV.webDAVRemoteFolder;
    m_fields.append({property, edit, read});
    return edit;
}

QWidget *SettingsProjectPanel::webDAVSection()
{
    QVBoxLayout *layout = nullptr;
    SurfaceFrame *frame = sectionCard(u"webDAVSection"_s, layout);
    WebDAVTopic &webDAV = m_model.webDAV();
    layout->addWidget(adaptiveSectionHeader(
        u"WebDAV 上传副本"_s, u"arrow.up.doc"_s, webDAV.webDAVStatus, [&webDAV] { return webDAV.webDAVStatus(); },
        frame));
    m_lines.last().label->setObjectName(u"webDAVStatus"_s);

    layout->addWidget(bindField(
        u"WebDAV 地址，例如 https://dav.example.com/dav/files/writer"_s, "webDAVBaseURL",
        [](AppModel &m) { return m.webDAV().webDAVBaseURL(); },
        [](AppModel &m, const QString &text) { m.webDAV().webDAVBaseURL = text; }, frame));
    // Account and password side by side when both fit, else one under the other.
    auto *credentials = new NORVELLEAdaptiveButtonGroup(8, frame);
    credentials->setObjectName(u"webDAVCredentials"_s);
    QLineEdit *account = bindField(
        u"账号"_s, "webDAVUsername", [](AppModel &m) { return m.webDAV().webDAVUsername(); },
        [](AppModel &m, const QString &text) { m.webDAV().webDAVUsername = text; }, credentials);
    QLineEdit *password = bindField(
        u"密码"_s, "webDAVPassword", [](AppModel &m) { return m.webDAV().webDAVPassword(); },
        [](AppModel &m, const QString &text) { m.webDAV().webDAVPassword = text; }, credentials);
    password->setEchoMode(QLineEdit::Password);
    // Turns off input method composition, so the password is entered as plain key presses. This
    // must come after setEchoMode, which sets the same attribute itself.
    password->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Being a child of the group is not enough to be laid out by it; addControl places the fields,
    // account first.
    credentials->addControl(account);
    credentials->addControl(password);
    layout->addWidget(credentials);
    layout->addWidget(bindField(
        u"远程文件夹，例如 Norvelle（备份会放在其中的 Backups 里）"_s, "webDAVRemoteFolder",
        [](AppModel &m) { return m.webDAV().webDAVRemoteFolder(); },
        [](AppModel &m, const QString &text) { m.webDAV().webDAVRemoteFolder = text; }, frame));
    layout->addWidget(
        caption(u"远程文件夹会写入当前项目元数据；换电脑后会提示继续使用这个项目级目录。密码只保存在本机钥匙串，"
                u"留空保存不会覆盖已保存的密码。上传时会先整体打包成 zip，再一次性上传副本；它不是实时同步盘。"_s,
                frame, -1));

    auto *group = new NORVELLEAdaptiveButtonGroup(8, frame);
    AppModel *model = &m_model;
    addButton(group, u"保存 WebDAV"_s, u"square.and.arrow.down"_s, "saveWebDAV", false,
              [model] { model->webDAV().saveWebDAVConfiguration(); });
    addButton(group, u"测试连接"_s, u"network"_s, "testWebDAV", false,
              [model] { model->webDAV().testWebDAVConnection(); });
    // Held while a copy is built, confirmed and sent: a second press would
    // build and ask again. The other buttons stay as they are.
    m_upload = addButton(group, u"上传迁移包"_s, u"icloud.and.arrow.up"_s, "uploadMigrationPackage", true,
                         [model] { model->backup().uploadProjectMigrationCopyToWebDAV(); });
    layout->addWidget(group);
    return frame;
}

QWidget *SettingsProjectPanel::betaFeedbackSection()
{
    QVBoxLayout *layout = nullptr;
    SurfaceFrame *frame = sectionCard(u"betaFeedbackSection"_s, layout);
    BackupTopic &backup = m_model.backup();
    layout->addWidget(adaptiveSectionHeader(
        u"内测反馈"_s, u"wrench.and.screwdriver"_s, backup.betaDiagnosticsStatus,
        [&backup] { return backup.betaDiagnosticsStatus(); }, frame));
    m_lines.last().label->setObjectName(u"betaDiagnosticsStatus"_s);
    layout->addWidget(caption(
        u"导出一个可发给开发者的诊断包。默认只包含版本、系统、运行状态和配置摘要，不包含正文、资料正文、API Key "
        u"或 WebDAV 密码。"_s,
        frame, -1));
    AppModel *model = &m_model;
    QPushButton *exportButton =
        addButton(frame, u"导出内测诊断包"_s, u"square.and.arrow.up.on.square"_s, "exportBetaDiagnostics", true,
                  [model] { model->backup().exportBetaDiagnosticsPackage(); });
    // The button's parent is the card and not a group, so it is placed here. Left alignment keeps
    // it at its natural width instead of stretching it across the card.
    layout->addWidget(exportButton, 0, Qt::AlignLeft);
    return frame;
}

// Swallows both the main Return key and the keypad's Enter before the field sees them. Returning
// true keeps QLineEdit from emitting returnPressed, and the accepted event does not travel up to a
// parent, where a dialog could press its default button. Other keys pass through unchanged.
bool SettingsProjectPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit *>(watched)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Brings labels, fields and the upload button in line with the model, either for one property or,
// with null, for everything. A change of backup.vaultHealthStatus, for example, matches one line
// in the status card and one in the migration card, matches no field, and leaves the upload button
// alone.
void SettingsProjectPanel::refresh(const PublishedBase *changed)
{
    for (const Line &line : std::as_const(m_lines)) {
        if (changed && line.property != changed)
            continue;
        // isHidden() reports the explicit hide, whereas isVisible() would also be false while the
        // whole page is off screen and would make the line miss updates after the first press.
        if (line.label == m_skillStatus && m_skillStatus->isHidden())
            continue;
        const QString text = line.text();
        if (line.label->text() != text)
            line.label->setText(text);
    }
    for (const Field &field : std::as_const(m_fields)) {
        if (changed && field.property != changed)
            continue;
        // The writer's own keystrokes come back equal and leave the caret where it is.
        const QString value = field.read(m_model);
        // A differing value, such as a folder loaded with another project, replaces the whole
        // text, and setText moves the caret to the end. The comparison therefore matters while
        // somebody is typing.
        if (field.edit->text() != value)
            field.edit->setText(value);
    }
    // The flag drives the button in both directions: true disables it, and the change back to
    // false enables it again. The null case sets the right state when the page is opened during an
    // upload.
    if (!changed || changed == &m_model.backup().isUploadingMigrationCopy)
        m_upload->setEnabled(!m_model.backup().isUploadingMigrationCopy());
}
