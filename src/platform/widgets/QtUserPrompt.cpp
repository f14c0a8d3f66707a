/*
 * Asks the user through Qt dialogs and hands files, folders and web addresses to the desktop. The
 * choose methods, alert and askText block until the dialog closes; a cancelled file dialog gives
 * nullopt, a dismissed alert or question the index of a button. The open and reveal methods return
 * at once: they go through startDesktopOpener, and a failure to open a file or folder is reported
 * later in a message box that does not block. While a QtUserPrompt exists it is also the
 * registered document opener.
 */
#include "platform/widgets/QtUserPrompt.h"

#include <functional>

#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/DocumentOpener.h"

namespace {

// Given suffixes win over the kind: "md" and "txt" make "文件 (*.md *.txt)". An empty result means
// that nothing is to be filtered.
QString nameFilter(UserPrompt::FileKind kind, const QStringList &suffixes)
{
    QStringList patterns;
    for (const QString &suffix : suffixes)
        patterns.append(QStringLiteral("*.") + suffix);
    if (!patterns.isEmpty())
        return QStringLiteral("文件 (") + patterns.join(u' ') + u')';
    switch (kind) {
    case UserPrompt::FileKind::Images:
        return QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.tiff *.bmp *.heic)");
    case UserPrompt::FileKind::Documents:
        return QStringLiteral("文档 (*.md *.txt *.typ *.rtf *.docx *.pdf *.html *.epub)");
    case UserPrompt::FileKind::Any:
        break;
    }
    return {};
}

// The dialog's filters: the allowed files, then "所有文件 (*)" when asked for.
QStringList nameFilters(UserPrompt::FileKind kind, const QStringList &suffixes, bool offersAllFiles)
{
    QStringList filters;
    if (const QString filter = nameFilter(kind, suffixes); !filter.isEmpty())
        filters.append(filter);
    // Without another filter the dialog shows all files anyway, so the entry would add nothing.
    if (offersAllFiles && !filters.isEmpty())
        filters.append(QStringLiteral("所有文件 (*)"));
    return filters;
}

// The panel's message on a row of its own above Qt's own rows: in the
// place of the folder's label it took the width the folder's name needs.
void showMessageAbove(QFileDialog &dialog, const QString &message)
{
    if (message.isEmpty())
        return;
    auto *label = new QLabel(message, &dialog);
    label->setObjectName(QStringLiteral("panelMessage"));
    label->setWordWrap(true);
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    // Without a grid there is no row to insert, so the message replaces the folder's label after
    // all. The new label is deleted, or it would stay in the dialog as a child outside any layout.
    if (!grid) {
        dialog.setLabelText(QFileDialog::LookIn, message);
        delete label;
        return;
    }
    // An item's cell has to be noted before it is taken out, as the grid forgets it then.
    struct Placed {
        QLayoutItem *item;
        int row, column, rows, columns;
    };
    QList<Placed> placed;
    // Taking an item shifts the rest down, so index 0 is the next one until the grid is empty. All
    // are out before any goes back in, so the loop does not meet items it has already moved.
    while (grid->count() > 0) {
        Placed p{};
        grid->getItemPosition(0, &p.row, &p.column, &p.rows, &p.columns);
        p.item = grid->takeAt(0);
        placed.append(p);
    }
    // takeAt passed the items to us and addItem returns them to the grid. Row 0 becomes row 1 and
    // so on, which leaves row 0 free for the message.
    for (const Placed &p : std::as_const(placed))
        grid->addItem(p.item, p.row + 1, p.column, p.rows, p.columns);
    grid->addWidget(label, 0, 0, 1, grid->columnCount());
}

// Files and folders in one dialog: the files mode, whose confirmation also
// takes selected folders instead of opening them (a double click still
// opens a folder). Qt's own widgets, as a platform dialog offers no such mode.
class FilesAndFoldersDialog final : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    // m_chosen is filled when the selection held a folder; otherwise the dialog's own list is the
    // answer.
    QStringList chosen() const { return m_chosen.isEmpty() ? selectedFiles() : m_chosen; }

    // Selections without a folder take Qt's usual path with its checks. One with a folder, alone
    // or among files, is closed here with all its paths.
    void accept() override
    {
        const QStringList paths = selectedFiles();
        bool anyFolder = false;
        for (const QString &path : paths) {
            const QFileInfo info(path);
            if (!info.exists())
                return QFileDialog::accept(); // says what is missing
            anyFolder = anyFolder || info.isDir();
        }
        if (!anyFolder || paths.isEmpty())
            return QFileDialog::accept();
        // Kept in a member because this path skips the work QFileDialog does on accepting.
        m_chosen = paths;
        // Calls QDialog directly: QFileDialog::accept in a files mode would enter the folder and
        // leave the dialog open.
        QDialog::accept();
    }

private:
    QStringList m_chosen;
};

} // namespace

// A folder that does not exist, or a path to a file, counts as none given. Without a fallback
// function the given text is passed on unchanged.
QString QtUserPrompt::startFolder(const QString &given) const
{
    if (!given.isEmpty() && QFileInfo(given).isDir())
        return given;
    return m_startFolderWhenNoneGiven ? m_startFolderWhenNoneGiven() : given;
}

std::optional<QStringList> QtUserPrompt::chooseToOpen(const OpenPanel &panel)
{
    if (panel.chooseFiles && panel.chooseFolders) {
        FilesAndFoldersDialog dialog(m_parent, panel.title, startFolder(panel.startFolder));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(panel.allowsMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        showMessageAbove(dialog, panel.message);
        // An accepted dialog with an empty selection counts as cancelled, so callers never receive
        // an empty list.
        if (dialog.exec() != QDialog::Accepted || dialog.chosen().isEmpty())
            return std::nullopt;
        return dialog.chosen();
    }
    QFileDialog dialog(m_parent, panel.title, startFolder(panel.startFolder));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Asking for neither files nor folders lands in the else branch and is treated as a choice of
    // files.
    if (panel.chooseFolders && !panel.chooseFiles) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setFileMode(panel.allowsMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        const QStringList filters = nameFilters(panel.allowedKind, panel.allowedSuffixes, panel.offersAllFiles);
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
    }
    showMessageAbove(dialog, panel.message);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles();
}

std::optional<QString> QtUserPrompt::chooseToSave(const SavePanel &panel)
{
    QFileDialog dialog(m_parent, panel.title, startFolder(panel.startFolder));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!panel.proposedName.isEmpty())
        dialog.selectFile(panel.proposedName);
    // Qt's ReadOnly option concerns changes made within the dialog, such as a new folder; a name
    // to save under can still be chosen.
    if (!panel.canCreateFolders)
        dialog.setOption(QFileDialog::ReadOnly);
    // With the kind Any, an empty suffix list gives no filter, so every file is shown.
    const QString filter = nameFilter(UserPrompt::FileKind::Any, panel.allowedSuffixes);
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

// Returns the position of the pressed button in alert.buttons, or 0 for the single "好" shown when
// that list is empty.
int QtUserPrompt::alert(const Alert &alert)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(alert.title);
    box.setText(alert.title);
    box.setInformativeText(alert.message);
    switch (alert.style) {
    case AlertStyle::Informational:
        box.setIcon(QMessageBox::Information);
        break;
    case AlertStyle::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case AlertStyle::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    const QStringList labels = alert.buttons.isEmpty() ? QStringList{QStringLiteral("好")} : alert.buttons;
    // An index outside the list, such as -1, falls back to the last button: 2 of three, 0 when
    // there is one.
    const qsizetype escape = alert.escapeButton >= 0 && alert.escapeButton < labels.size()
                                 ? alert.escapeButton
                                 : labels.size() - 1;
    // Filled in the order of the labels, so a button's position here is the index to return.
    QList<QAbstractButton *> buttons;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        // The roles keep the buttons in the order given; Esc is set apart below.
        const auto role = i == 0 ? QMessageBox::AcceptRole
                                 : (i == labels.size() - 1 && labels.size() > 1 ? QMessageBox::RejectRole
                                                                                : QMessageBox::DestructiveRole);
        buttons.append(box.addButton(labels[i], role));
    }
    box.setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    box.setEscapeButton(buttons[escape]);
    box.exec();
    const qsizetype index = buttons.indexOf(box.clickedButton());
    // A clicked button that is not in the list, or none at all, is answered as Esc would be.
    return index < 0 ? int(escape) : int(index);
}

// The text comes back whichever button was pressed, so the caller must look at the index before
// using it.
UserPrompt::TextFieldAnswer QtUserPrompt::askText(const TextFieldAlert &alert)
{
    QDialog dialog(m_parent);
    dialog.setWindowTitle(alert.title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *message = new QLabel(alert.message, &dialog);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto *field = new QLineEdit(alert.text, &dialog);
    field->setPlaceholderText(alert.placeholder);
    if (alert.secret)
        field->setEchoMode(QLineEdit::Password);
    layout->addWidget(field);
    auto *box = new QDialogButtonBox(&dialog);
    const QStringList labels =
        alert.buttons.isEmpty() ? QStringList{QStringLiteral("好"), QStringLiteral("取消")} : alert.buttons;
    // Esc and the window's close button run no click handler, so the answer then stays at the last
    // button: 1, "取消", with the default labels.
    int pressed = int(labels.size() - 1);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QPushButton *button =
            box->addButton(labels[i], i == 0 ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole);
        // The references to pressed and dialog hold because exec returns before either goes out of
        // scope; i changes with the loop and is copied.
        QObject::connect(button, &QPushButton::clicked, &dialog, [&pressed, &dialog, i] {
            pressed = int(i);
            dialog.done(i == 0 ? QDialog::Accepted : QDialog::Rejected);
        });
    }
    layout->addWidget(box);
    dialog.exec();
    return TextFieldAnswer{pressed, field->text()};
}

namespace {

// The desktop's opener gets the path as an argument, never through a shell;
// it is detached from our pipes and killed if it hangs.
// Hands `path` to the desktop's opener. `failed` runs on the main thread when
// there is no opener or it found no program for the file (its exit status).
void startDesktopOpener(const QString &path, std::function<void()> failed = {})
{
    // Has no parent and outlives this call, so it must delete itself: in the finished handler, or
    // in the error handler when it never started, as finished is not emitted then.
    auto *process = new QProcess;
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({path});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed](int exitCode, QProcess::ExitStatus status) {
                         // An opener killed by the timer below does not end with NormalExit, so a
                         // slow one brings up no failure message.
                         if (failed && status == QProcess::NormalExit && exitCode != 0)
                             failed();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            if (failed)
                failed();
            process->deleteLater();
        }
    });
    // The process is the timer's context, so the call is dropped if the process has been deleted
    // within the ten seconds.
    QTimer::singleShot(10000, process, [process] { process->kill(); });
    // Started last, so that the handlers are in place should starting fail at once.
    process->start();
}

} // namespace

QtUserPrompt::QtUserPrompt()
{
    // The registered function holds a bare this, which is why the destructor has to take it back.
    setDocumentOpener([this](const QString &path) { openInDefaultApplication(path); });
}

QtUserPrompt::~QtUserPrompt()
{
    // Replaces the opener with an empty function, so that nothing calls into the destroyed object.
    setDocumentOpener({});
}

void QtUserPrompt::revealInFileManager(const QString &path)
{
    const QFileInfo info(path);
    // A folder is opened itself; for a file, or a link even to a folder, the folder that contains
    // it is opened.
    const QString folder = info.isDir() && !info.isSymLink() ? info.absoluteFilePath() : info.absolutePath();
    startDesktopOpener(folder, [parent = m_parent, folder] {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("无法打开文件"),
                                    QStringLiteral("没有可显示此文件夹的文件管理器：") + folder, QMessageBox::Ok,
                                    parent.data());
        box->setObjectName(QStringLiteral("userPrompt.revealFailed"));
        // Nobody keeps the pointer, so the box frees itself on closing; open() shows it without
        // waiting.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

// Shows nothing itself: it returns the function that startDesktopOpener runs on failure, with its
// own copy of the path.
std::function<void()> QtUserPrompt::openFailureNotice(const QString &path)
{
    // Said in a window of its own that waits for nobody: the opener answers
    // after the action that asked for it has long returned.
    return [parent = m_parent, path] {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("无法打开文件"),
                                    QStringLiteral("没有可打开此文件的程序：") + path, QMessageBox::Ok, parent.data());
        box->setObjectName(QStringLiteral("userPrompt.openFailed"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
}

void QtUserPrompt::openInDefaultApplication(const QString &path)
{
    // Only plain documents go to their application; scripts, desktop entries
    // and executables never do, and neither does anything behind a link.
    static const QStringList documents{QStringLiteral("md"),  QStringLiteral("markdown"), QStringLiteral("txt"),
                                       QStringLiteral("pdf"), QStringLiteral("rtf"),      QStringLiteral("typ")};
    // isFile follows links, so the link test below is needed besides it. The suffix is compared in
    // lower case, so "Notes.MD" counts as md. Whatever fails a test is shown in its folder
    // instead.
    const QFileInfo info(path);
    if (info.isFile() && !info.isSymLink() && !info.isExecutable() && documents.contains(info.suffix().toLower()))
        startDesktopOpener(info.absoluteFilePath(), openFailureNotice(info.absoluteFilePath()));
    else
        revealInFileManager(path);
}

void QtUserPrompt::openWithDefaultApplication(const QString &path)
{
    // The caller has already kept the path inside the vault and to document
    // types; an executable still never reaches the desktop's opener.
    const QFileInfo info(path);
    // Unlike openInDefaultApplication, this has no suffix list and follows links, so both limits
    // are the caller's to keep. A missing file or a folder goes to revealInFileManager.
    if (info.isFile() && !info.isExecutable())
        startDesktopOpener(info.absoluteFilePath(), openFailureNotice(info.absoluteFilePath()));
    else
        revealInFileManager(path);
}

void QtUserPrompt::copyToClipboard(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

std::optional<QString> QtUserPrompt::clipboardText()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // Tells a clipboard without text, such as one holding a picture, from one whose text is empty.
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

bool QtUserPrompt::openWebAddress(const QUrl &address)
{
    // Refused addresses start nothing, and false tells the caller so.
    if (!isOpenableWebAddress(address))
        return false;
    // The encoded form: xdg-open gets one argument that reads as this address only.
    startDesktopOpener(QString::fromLatin1(address.toEncoded()));
    // True means the address was handed over, not that a browser opened it. No failure function is
    // passed, so a later failure goes unreported.
    return true;
}
