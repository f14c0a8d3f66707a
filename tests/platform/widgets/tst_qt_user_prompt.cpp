#include <algorithm>
#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "platform/widgets/QtUserPrompt.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Types `names` into the open dialog's name field and confirms it, once the
// dialog is up.
void confirmWith(const QString &names)
{
    QTimer::singleShot(0, [names] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return confirmWith(names);
        auto *field = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QVERIFY(field);
        field->setText(names);
        QMetaObject::invokeMethod(dialog, "accept");
        // A dialog that went into the folder instead is still up: give up.
        QTimer::singleShot(2000, dialog, [dialog] { dialog->reject(); });
    });
}

// The folder the next file dialog shows, read once it is up, then dismissed.
void readFolderAndDismiss(QString &folder)
{
    QTimer::singleShot(0, [&folder] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return readFolderAndDismiss(folder);
        folder = QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
        dialog->reject();
    });
}

} // namespace

class TestQtUserPrompt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One dialog takes files and folders together.
    void filesAndFoldersInOneDialog()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"资料"_s));
        QFile file(dir.filePath(u"笔记.md"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        QtUserPrompt prompt;
        UserPrompt::OpenPanel panel;
        panel.title = u"选择给 AI 读取的文件或文件夹"_s;
        panel.startFolder = dir.path();
        panel.chooseFiles = true;
        panel.chooseFolders = true;
        panel.allowsMultiple = true;
        confirmWith(u"\"资料\" \"笔记.md\""_s);
        const std::optional<QStringList> chosen = prompt.chooseToOpen(panel);
        QVERIFY(chosen);
        QStringList sorted = *chosen;
        sorted.sort();
        QStringList expected{dir.filePath(u"笔记.md"_s), dir.filePath(u"资料"_s)};
        expected.sort();
        QCOMPARE(sorted, expected);
    }

    // A panel whose caller names no folder, or one that is gone, opens in the
    // open book's 导出 folder or the documents folder: never where the last
    // panel was left, here inside another book. A folder given stays.
    void aPanelNeverOpensInAnotherBook_data()
    {
        QTest::addColumn<QString>("layout"); // "exports": 导出 is a folder; "link": it links into the other book
        QTest::addColumn<bool>("bookOpen");
        QTest::addColumn<QString>("given"); // below the open book
        QTest::addColumn<QString>("opens"); // below the open book; "<documents>"
        QTest::newRow("the book's 导出") << u"exports"_s << true << QString() << u"导出"_s;
        QTest::newRow("no 导出 yet") << QString() << true << QString() << u"<documents>"_s;
        QTest::newRow("导出 links into the other book") << u"link"_s << true << QString() << u"<documents>"_s;
        QTest::newRow("no book open") << u"exports"_s << false << QString() << u"<documents>"_s;
        QTest::newRow("a folder given") << u"exports"_s << true << u"00_大纲与设定"_s << u"00_大纲与设定"_s;
        QTest::newRow("a folder given that is gone") << u"exports"_s << true << u"备份"_s << u"导出"_s;
    }
    void aPanelNeverOpensInAnotherBook()
    {
        QFETCH(QString, layout);
        QFETCH(bool, bookOpen);
        QFETCH(QString, given);
        QFETCH(QString, opens);
        // A home folder, as every session has: the documents folder may be it.
        QVERIFY(QDir().mkpath(QDir::homePath()));
        QTemporaryDir books;
        const QString open = books.filePath(u"长河灯影"_s);
        const QString other = books.filePath(u"山城"_s);
        QVERIFY(QDir().mkpath(open + u"/00_大纲与设定"_s));
        QVERIFY(QDir().mkpath(other + u"/导出"_s));
        if (layout == u"exports")
            QVERIFY(QDir().mkpath(open + u"/导出"_s));
        if (layout == u"link")
            QVERIFY(QFile::link(other + u"/导出"_s, open + u"/导出"_s));

        QtUserPrompt prompt;
        prompt.setStartFolderWhenNoneGiven(
            [root = bookOpen ? open : QString()] { return VaultTopic::panelStartFolder(root); });
        // The other book's folder is the last one a panel showed.
        QString shown;
        readFolderAndDismiss(shown);
        UserPrompt::OpenPanel earlier;
        earlier.startFolder = other + u"/导出"_s;
        earlier.chooseFiles = false;
        earlier.chooseFolders = true;
        QVERIFY(!prompt.chooseToOpen(earlier));
        QCOMPARE(shown, QFileInfo(other + u"/导出"_s).canonicalFilePath());

        UserPrompt::SavePanel save;
        save.title = u"导出 Norvelle 迁移包"_s;
        save.proposedName = u"长河灯影.zip"_s;
        save.startFolder = given.isEmpty() ? QString() : open + u'/' + given;
        readFolderAndDismiss(shown);
        QVERIFY(!prompt.chooseToSave(save));
        const QString expected = opens == u"<documents>" ? VaultTopic::documentsFolder() : open + u'/' + opens;
        QCOMPARE(shown, QFileInfo(expected).canonicalFilePath());
        QVERIFY(!shown.startsWith(QFileInfo(other).canonicalFilePath()));
    }

    // The allowed files first; "所有文件 (*)" only when the panel asks for it.
    void openPanelFilters_data()
    {
        QTest::addColumn<bool>("offersAllFiles");
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("allowed only") << false << QStringList{u"文件 (*.pdf *.txt)"_s};
        QTest::newRow("and all files") << true << QStringList{u"文件 (*.pdf *.txt)"_s, u"所有文件 (*)"_s};
    }
    void openPanelFilters()
    {
        QFETCH(bool, offersAllFiles);
        QFETCH(QStringList, filters);
        QTemporaryDir dir;
        QtUserPrompt prompt;
        UserPrompt::OpenPanel panel;
        panel.title = u"导入写作资料"_s;
        panel.startFolder = dir.path();
        panel.allowsMultiple = true;
        panel.allowedSuffixes = {u"pdf"_s, u"txt"_s};
        panel.offersAllFiles = offersAllFiles;
        QStringList shown;
        std::function<void()> look = [&look, &shown] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return QTimer::singleShot(10, look);
            shown = dialog->nameFilters();
            dialog->reject();
        };
        QTimer::singleShot(0, look);
        QCOMPARE(prompt.chooseToOpen(panel), std::optional<QStringList>());
        QCOMPARE(shown, filters);
    }

    // A panel's message leaves the folder the panel is in as much room as
    // a panel without one, however long the message is.
    void theMessageLeavesTheFolderInSight_data()
    {
        QTest::addColumn<bool>("files");
        QTest::addColumn<bool>("folders");
        QTest::addColumn<QString>("message");
        const QString backup = u"备份文件夹建议放在当前小说 vault 之外，例如外置盘、iCloud Drive、坚果云或专门的本机备份目录。"_s;
        QTest::newRow("a folder") << false << true << backup;
        QTest::newRow("a file") << true << false << u"选择从另一台电脑导出的 Norvelle 迁移包"_s;
        QTest::newRow("files and folders") << true << true << backup;
    }
    void theMessageLeavesTheFolderInSight()
    {
        QFETCH(bool, files);
        QFETCH(bool, folders);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"长河灯影_恢复_20270101_094819"_s);
        QVERIFY(QDir().mkpath(folder));
        QtUserPrompt prompt;
        UserPrompt::OpenPanel panel;
        panel.title = u"选择"_s;
        panel.startFolder = folder;
        panel.chooseFiles = files;
        panel.chooseFolders = folders;
        // The width of the folder's field and whether the message is in sight.
        const auto shown = [&](const QString &text) {
            panel.message = text;
            std::pair<int, bool> seen{-1, false};
            std::function<void()> look = [&] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (!dialog || !dialog->isVisible())
                    return QTimer::singleShot(10, look);
                dialog->resize(640, 420);
                if (dialog->layout())
                    dialog->layout()->activate();
                if (auto *combo = dialog->findChild<QComboBox *>(u"lookInCombo"_s))
                    seen.first = combo->width();
                const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
                seen.second = std::any_of(labels.cbegin(), labels.cend(), [&text](const QLabel *label) {
                    return label->text() == text && label->isVisible() && label->height() > 0;
                });
                dialog->reject();
            };
            QTimer::singleShot(0, look);
            const bool chosen = bool(prompt.chooseToOpen(panel));
            return std::pair{chosen, seen};
        };
        const auto [plainChosen, plain] = shown(QString());
        const auto [chosen, withMessage] = shown(message);
        QVERIFY(!plainChosen && !chosen);
        QVERIFY(plain.first > 0);
        QVERIFY(withMessage.second);
        QVERIFY2(withMessage.first >= plain.first,
                 qPrintable(u"the folder's field is %1 px, %2 px without the message"_s.arg(withMessage.first)
                                .arg(plain.first)));
    }

    // Only http and https addresses with a host go to the browser.
    void webAddressesOtherThanHttpAreRefused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("script") << u"javascript:alert(1)"_s;
        QTest::newRow("file") << u"file:///etc"_s;
        QTest::newRow("share") << u"smb://host/x"_s;
        QTest::newRow("no host") << u"https:///path"_s;
        QTest::newRow("empty") << QString();
    }
    void webAddressesOtherThanHttpAreRefused()
    {
        QFETCH(QString, address);
        QtUserPrompt prompt;
        QVERIFY(!prompt.openWebAddress(QUrl(address)));
    }

    // A file no program opens, or a folder no file manager shows, is said
    // so, with its path, never left unanswered.
    void aFileNoProgramOpensIsSaidSo_data()
    {
        QTest::addColumn<QString>("opener"); // the xdg-open the PATH gives; empty: none at all
        QTest::addColumn<bool>("reveal");    // the folder shown in the file manager, not the file opened
        QTest::newRow("no opener installed") << QString() << false;
        QTest::newRow("no program for the type") << u"#!/bin/sh\nexit 3\n"_s << false;
        QTest::newRow("reveal, no opener installed") << QString() << true;
        QTest::newRow("reveal, no file manager") << u"#!/bin/sh\nexit 3\n"_s << true;
    }
    void aFileNoProgramOpensIsSaidSo()
    {
        QFETCH(QString, opener);
        QFETCH(bool, reveal);
        QTemporaryDir bin;
        QTemporaryDir files;
        if (!opener.isEmpty()) {
            QFile script(bin.filePath(u"xdg-open"_s));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(opener.toUtf8());
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QString file = files.filePath(u"project_intelligence.json"_s);
        QFile json(file);
        QVERIFY(json.open(QIODevice::WriteOnly));
        json.write("{}");
        json.close();
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit());
        QtUserPrompt prompt;
        if (reveal)
            prompt.revealInFileManager(file); // the opener is looked up here
        else
            prompt.openWithDefaultApplication(file);
        qputenv("PATH", path);
        const QString name = reveal ? u"userPrompt.revealFailed"_s : u"userPrompt.openFailed"_s;
        const auto shownBox = [&name] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == name && widget->isVisible())
                    return qobject_cast<QMessageBox *>(widget);
            }
            return static_cast<QMessageBox *>(nullptr);
        };
        QTRY_VERIFY(shownBox());
        QMessageBox *box = shownBox();
        QCOMPARE(box->windowTitle(), u"无法打开文件"_s);
        QCOMPARE(box->text(), reveal ? u"没有可显示此文件夹的文件管理器："_s + QFileInfo(file).absolutePath()
                                     : u"没有可打开此文件的程序："_s + file);
        box->close();
    }

    void clipboardTextReadsWhatWasCopied()
    {
        QtUserPrompt prompt;
        prompt.copyToClipboard(u"  林舟的旧城笔记\n第二行"_s);
        QCOMPARE(prompt.clipboardText(), std::optional<QString>(u"  林舟的旧城笔记\n第二行"_s));
    }

    // Esc stands for the alert's escape button, wherever it is in the row.
    void escapeAnswersWithTheEscapeButton_data()
    {
        QTest::addColumn<int>("escapeButton");
        QTest::addColumn<int>("answer");
        QTest::newRow("named button") << 1 << 1;
        QTest::newRow("the last by default") << -1 << 2;
    }
    void escapeAnswersWithTheEscapeButton()
    {
        QFETCH(int, escapeButton);
        QFETCH(int, answer);
        QtUserPrompt prompt;
        UserPrompt::Alert alert{u"当前文件未保存"_s, u"切换文件或容器前，可以先保存当前内容。"_s,
                                {u"保存并打开"_s, u"取消"_s, u"不保存"_s}, UserPrompt::AlertStyle::Warning,
                                escapeButton};
        std::function<void()> pressEscape = [&pressEscape] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return QTimer::singleShot(10, pressEscape);
            QTest::keyClick(box, Qt::Key_Escape);
        };
        QTimer::singleShot(0, pressEscape);
        QCOMPARE(prompt.alert(alert), answer);
    }
};

QTEST_MAIN(TestQtUserPrompt)
#include "tst_qt_user_prompt.moc"
