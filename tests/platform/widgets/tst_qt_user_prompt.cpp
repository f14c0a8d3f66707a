#include <functional>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "platform/widgets/QtUserPrompt.h"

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
