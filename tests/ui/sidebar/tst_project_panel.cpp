/*
 * Tests the sidebar's project panel: book cover, metadata fields, file tree filter, action buttons
 * and the entry section shown when no vault is open. Most slots use the Panel fixture, which puts
 * a shown SidebarView on a temporary vault; they write files, change the model or send input, then
 * read widgets, model and project.json. Covers are loaded on pool threads and come back through
 * the event loop, so those checks wait before they compare. Where nothing is supposed to happen, a
 * slot lets a delay longer than the tested one pass first.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTreeView>

#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "backup/BackupTopic.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/IntelligenceRecords.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/VaultFixture.h"
#include "ui/sidebar/ProjectEntrySection.h"
#include "ui/sidebar/ProjectNavigation.h"
#include "ui/sidebar/ProjectPanel.h"
#include "ui/sidebar/SidebarView.h"
#include "vault/VaultTopic.h"
#include "vault/views/FileTreeModel.h"
#include "vault/views/FileTreeSidebar.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using RailItem = SidebarView::RailItem;

namespace {

// Relative to the vault root, which is how the metadata stores it; the fixture's path() gives the
// place on disk.
const QString kCover = u".norvelle/assets/cover.png"_s;

// Text as an input method commits it (Chinese is never typed key by key).
void commit(QWidget *field, const QString &text)
{
    // The focus is moved first, as a user would, which also takes it off the field edited before.
    // The text goes in at the cursor and does not replace what is there.
    field->setFocus();
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(field, &event);
}

// Encodes a single-colour picture in memory. One colour throughout means any pixel identifies the
// picture, even after it was scaled down to a thumbnail.
QByteArray pngBytes(const QColor &color, const QSize &size = {40, 60})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The cover reads the sidebar makes, with the thread each ran on.
struct CoverReads {
    // Hooks into a static observer of SidebarView, so one instance can listen at a time. It has to
    // be declared before the Panel whose reads it counts, which also makes it outlive that Panel.
    CoverReads()
    {
        SidebarView::coverReadObserver() = [this](const QString &path) {
            // The observer runs on whichever thread reads the cover, while the test asks for the
            // count from the main one, so the list needs the lock.
            QMutexLocker lock(&mutex);
            paths.append(path);
            if (QThread::currentThread() == qApp->thread())
                ++onMainThread;
        };
    }
    // The hook captured this object, and the static observer would otherwise keep calling it after
    // its end.
    ~CoverReads() { SidebarView::coverReadObserver() = {}; }
    int count()
    {
        QMutexLocker lock(&mutex);
        return int(paths.size());
    }
    QMutex mutex;
    QStringList paths;
    int onMainThread = 0;
};

// A vault with a shown sidebar on it. The root is marked as configured before the view is built,
// so the project panel starts with the book and not with the entry section.
struct Panel {
    Panel()
    {
        vault.vault().hasProjectRootConfigured = true;
        view = std::make_unique<SidebarView>(vault.model(), false);
        view->resize(348, 1200);
        view->show();
        QApplication::setActiveWindow(view.get());
        // Focus and key events need an active window. QVERIFY leaves the function with a plain
        // return, which a constructor permits, so a failure here is recorded and the slot goes on.
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
    }
    // Null while another rail item's panel is current. The tests ask again after switching rail
    // items and do not hold on to an old pointer.
    ProjectPanel *panel() const { return qobject_cast<ProjectPanel *>(view->currentPanel()); }
    void setCover(const std::optional<QString> &path)
    {
        // Changes one field in place and publishes the metadata, even if the path is the same as
        // before. The tests for repeated and replaced covers depend on that.
        vault.vault().projectMetadata.modify(
            [&](NORVELLEProjectMetadata &metadata) { metadata.coverImageRelativePath = path; });
    }
    // Waits until the loads started so far have come back.
    void settleCover()
    {
        // An empty pool just means that the reading is done. The results still have to be
        // delivered on the main thread, which the two event loop turns below take care of.
        QTRY_VERIFY(waitForPoolTasks(0));
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }
    // The view refers to this fixture's model, so the order of the members matters: the view,
    // declared second, is destroyed first.
    VaultFixture vault;
    std::unique_ptr<SidebarView> view;
};

} // namespace

class TestProjectPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // At the narrowest sidebar the book home and the navigation fit the
    // panel: no control reaches past its right edge (each surface pads once).
    void theNarrowestSidebarCutsNothingOff_data()
    {
        // The low window needs a scroll bar, which may take width away from the content; the high
        // one does not. The panel has to fit at the minimum width in both cases.
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("with the scroll bar") << 500 << true;
        QTest::newRow("without") << 2400 << false;
    }
    void theNarrowestSidebarCutsNothingOff()
    {
        QFETCH(int, height);
        QFETCH(bool, scrolls);
        Panel p;
        p.view->resize(SidebarView::kMinimumWidth, height);
        QWidget *panel = p.view->currentPanel();
        QVERIFY(panel);
        QTRY_VERIFY(panel->findChild<QWidget *>(u"projectBookHome"_s));
        const QScrollArea *scroll = panel->findChild<QScrollArea *>(u"projectPanelScroll"_s);
        QVERIFY(scroll);
        const QWidget *viewport = scroll->viewport();
        QTRY_COMPARE(scroll->verticalScrollBar()->isVisible(), scrolls);
        for (const char *name : {"projectBookHome", "project.cover.choose", "project.book.title", "projectNavigation",
                                 "projectFileFilter"}) {
            const QWidget *widget = panel->findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY2(widget, name);
            // The right edge is converted into the viewport's coordinates, because the widgets sit
            // at different depths. A value above the viewport's width would mean the control is
            // cut off.
            const int right = widget->mapTo(viewport, QPoint(widget->width(), 0)).x();
            QVERIFY2(right <= viewport->width(), name);
        }
    }
    // "make" names the file the test puts in place, and "reads" says how many reads may start. A
    // blank path, a missing file, a folder and anything leading out of the vault are turned down
    // before reading. The files that can be judged by content or size alone reach the reader once
    // and still show nothing.
    void cover_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("make");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("reads");
        QTest::newRow("spaces") << u"   "_s << QString() << false << 0;
        QTest::newRow("missing") << kCover << QString() << false << 0;
        QTest::newRow("text named .png") << kCover << u"text"_s << false << 1;
        QTest::newRow("40 MB file") << kCover << u"big"_s << false << 1;
        QTest::newRow("oversized header") << kCover << u"huge"_s << false << 1;
        QTest::newRow("outside the vault") << u"../outside.png"_s << u"outside"_s << false << 0;
        QTest::newRow("a link out") << kCover << u"link"_s << false << 0;
        QTest::newRow("a folder") << kCover << u"folder"_s << false << 0;
        QTest::newRow("valid") << kCover << u"valid"_s << true << 1;
    }
    void cover()
    {
        QFETCH(QString, relative);
        QFETCH(QString, make);
        QFETCH(bool, shown);
        QFETCH(int, reads);
        CoverReads watched;
        Panel p;
        const QString file = p.vault.path(kCover);
        // Neither QFile nor a link creates missing folders, so the parent has to exist for the
        // cases that do not go through the fixture's write().
        QDir().mkpath(QFileInfo(file).path());
        QTemporaryDir outside;
        if (make == u"text"_s) {
            p.vault.write(kCover, "不是图片");
        } else if (make == u"big"_s) {
            QFile big(file);
            QVERIFY(big.open(QIODevice::WriteOnly));
            // Gives the file its length of 41,943,040 bytes without writing any picture data.
            QVERIFY(big.resize(40 * 1024 * 1024));
        } else if (make == u"huge"_s) {
            // A PNG whose header declares 30,000 × 30,000 pixels.
            QByteArray bytes = pngBytes(Qt::red);
            // Writes a number as four bytes, highest first, as PNG stores them: 30000 is 0x7530
            // and becomes 00 00 75 30. In a PNG the width begins at byte 16 and the height at byte
            // 20.
            const auto put = [&bytes](int at, quint32 value) {
                for (int i = 0; i < 4; ++i)
                    bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
            };
            put(16, 30000);
            put(20, 30000);
            p.vault.write(kCover, bytes);
        } else if (make == u"outside"_s) {
            p.vault.write(u"../outside.png"_s, pngBytes(Qt::red));
        } else if (make == u"link"_s) {
            const QString target = outside.filePath(u"cover.png"_s);
            QFile out(target);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(pngBytes(Qt::red));
            // Closed before the link is made, so that the whole picture is on disk when the
            // sidebar follows the path.
            out.close();
            QVERIFY(QFile::link(target, file));
        } else if (make == u"folder"_s) {
            QVERIFY(QDir().mkpath(file));
        } else if (make == u"valid"_s) {
            p.vault.write(kCover, pngBytes(Qt::red));
        }
        // Publishing the path is what starts the load, so the file has to be in place by now.
        p.setCover(relative);
        p.settleCover();
        ProjectPanel *panel = p.panel();
        QVERIFY(panel);
        QTRY_COMPARE(panel->coverPreview()->hasImage(), shown);
        QCOMPARE(panel->coverPreview()->accessibleName(), shown ? u"当前书封面预览"_s : u"当前书未设置封面"_s);
        QCOMPARE(panel->coverClearButton()->isVisible(), shown);
        QCOMPARE(panel->coverChooseButton()->text(), shown ? u"更换封面"_s : u"选择封面"_s);
        // Counted after settling, so a read that was still under way cannot be missed. None of
        // them may have run on the main thread, where it would hold up the interface.
        QCOMPARE(watched.count(), reads);
        QCOMPARE(watched.onMainThread, 0);
        // The metadata keeps the path whatever was read.
        QCOMPARE(p.vault.vault().projectMetadata().coverImageRelativePath, std::optional<QString>(relative));
        // Published again unchanged: no second read.
        p.setCover(relative);
        // Settling again gives an unwanted second read the time to show up in the count.
        p.settleCover();
        QCOMPARE(watched.count(), reads);
        if (shown) {
            // Only the thumbnail came back: at most the preview's size at the screen's ratio.
            const QImage &image = p.view->cachedCoverImage();
            // With a ratio of up to 2 the limit is 128 × 184 pixels.
            QVERIFY(image.width() <= 64 * 2 && image.height() <= 92 * 2);
        }
    }

    void theLaterOfTwoQuickChoicesShows()
    {
        Panel p;
        p.vault.write(u".norvelle/assets/a.png"_s, pngBytes(Qt::red));
        p.vault.write(u".norvelle/assets/b.png"_s, pngBytes(Qt::blue));
        p.setCover(u".norvelle/assets/a.png"_s);
        // No event loop turn separates the two choices, so the second is published before the
        // first result can be delivered.
        p.setCover(u".norvelle/assets/b.png"_s);
        p.settleCover();
        QTRY_VERIFY(p.panel()->coverPreview()->hasImage());
        // A second wait, after a picture is already showing: a late result for the red one would
        // arrive here, and it must not replace the blue one.
        p.settleCover();
        QCOMPARE(QColor(p.panel()->coverPreview()->image().pixel(1, 1)), QColor(Qt::blue));
    }

    void aReplacedPictureOfTheSameNameShowsAtOnce()
    {
        Panel p;
        p.vault.write(kCover, pngBytes(Qt::red));
        p.setCover(kCover);
        // The red picture has to be on screen first; otherwise the green one could pass as an
        // ordinary first load.
        QTRY_VERIFY(p.panel()->coverPreview()->hasImage());
        QCOMPARE(QColor(p.panel()->coverPreview()->image().pixel(1, 1)), QColor(Qt::red));
        // The same path, another picture (another size).
        p.vault.write(kCover, pngBytes(Qt::green, {50, 70}));
        // The path is unchanged, but the file is not, so this time publishing it again has to lead
        // to a new read, unlike the repeat at the end of cover().
        p.setCover(kCover);
        QTRY_COMPARE(QColor(p.panel()->coverPreview()->image().pixel(1, 1)), QColor(Qt::green));
    }

    void clearingKeepsThePicture()
    {
        Panel p;
        p.vault.write(kCover, pngBytes(Qt::red));
        p.setCover(kCover);
        QTRY_VERIFY(p.panel()->coverPreview()->hasImage());
        QTest::mouseClick(p.panel()->coverClearButton(), Qt::LeftButton);
        QVERIFY(!p.panel()->coverPreview()->hasImage());
        QVERIFY(!p.panel()->coverClearButton()->isVisible());
        // Clearing removes the reference from project.json and leaves the picture itself in the
        // vault.
        QVERIFY(QFileInfo::exists(p.vault.path(kCover)));
        QVERIFY(!p.vault.read(u".norvelle/project.json"_s).contains("coverImageRelativePath"));
    }

    void typedFieldsReachTheFile()
    {
        Panel p;
        ProjectPanel *panel = p.panel();
        // Typed text alone is not written. The file may not exist yet at this point, so the check
        // accepts either a missing file or one without the title.
        commit(panel->titleField(), u"长夜"_s);
        QVERIFY(!QFileInfo::exists(p.vault.path(u".norvelle/project.json"_s)) ||
                !p.vault.read(u".norvelle/project.json"_s).contains("长夜"));
        // Tab takes the focus away, and the save follows from that. It is polled for, as it need
        // not have finished when keyClick() returns.
        QTest::keyClick(panel->titleField(), Qt::Key_Tab);
        QTRY_VERIFY(p.vault.read(u".norvelle/project.json"_s).contains("长夜"));
        // Return in 书名 saves at once.
        QTest::keyClick(panel->authorField(), Qt::Key_A);
        // The key typed in the author field moved the focus away from the title. The commit then
        // adds to the title, so 长夜 becomes 长夜书.
        commit(panel->titleField(), u"书"_s);
        QTest::keyClick(panel->titleField(), Qt::Key_Return);
        QVERIFY(p.vault.read(u".norvelle/project.json"_s).contains("长夜书"));
        QCOMPARE(p.vault.vault().projectMetadataStatus(), u"当前书信息已保存"_s);
    }

    void aFailedSaveIsSeen()
    {
        Panel p;
        ProjectPanel *panel = p.panel();
        // A folder where project.json goes: the write cannot replace it.
        QVERIFY(QDir().mkpath(p.vault.path(u".norvelle/project.json"_s)));
        commit(panel->titleField(), u"失败"_s);
        // Return saves within the key event, so the error can be read from the status text
        // straight away. What was typed stays in the field and can be saved again.
        QTest::keyClick(panel->titleField(), Qt::Key_Return);
        QVERIFY(p.vault.model().shell().statusText().startsWith(u"当前书信息保存失败："_s));
        QVERIFY(panel->titleField()->text().endsWith(u"失败"_s));
    }

    void leavingSavesOnlyWhatWasEdited()
    {
        Panel p;
        const QString file = p.vault.path(u".norvelle/project.json"_s);
        // Leaving the panel with nothing edited must not create project.json. After the author is
        // typed, the same switch has to write it.
        p.view->selectRailItem(RailItem::search);
        QVERIFY(!QFileInfo::exists(file));
        p.view->selectRailItem(RailItem::project);
        commit(p.panel()->authorField(), u"某人"_s);
        p.view->selectRailItem(RailItem::search);
        QVERIFY(p.vault.read(u".norvelle/project.json"_s).contains("某人"));
    }

    void theInformationRows()
    {
        Panel p;
        ProjectPanel *panel = p.panel();
        // Emptied while the panel is showing, so the row also has to follow the change. The
        // figures below are those of a vault without any chapter.
        p.vault.vault().mainOutlineRelativePath = QString();
        QCOMPARE(panel->findChild<QLabel *>(u"projectInfoOutline"_s)->toolTip(), u"未选择"_s);
        QCOMPARE(panel->findChild<QLabel *>(u"projectInfoRules"_s)->toolTip(), u"尚未生成项目规则"_s);
        QCOMPARE(panel->statisticsLine(), u"正文 0/0 · 0 字词"_s);
        QVERIFY(panel->statisticsHelp().endsWith(u"排除 0 项。"_s));
    }

    void theFilterNarrowsTheTree()
    {
        Panel p;
        p.vault.write(u"01_正文卷/第3章_正文.md"_s, "三");
        p.vault.write(u"01_正文卷/第4章_正文.md"_s, "四");
        p.vault.write(u"00_大纲与设定/Synopsis.md"_s, "纲");
        // The files were written behind the application's back; the tree learns of them through
        // this call.
        p.vault.vault().refreshFileTree();
        ProjectNavigation *navigation = p.panel()->navigation();
        FileTreeSidebar *tree = navigation->tree();
        const QString outline = p.vault.path(u"00_大纲与设定"_s);
        // Unfolded before filtering, so that the end of the test can tell whether the filter gave
        // back the folders as they were.
        tree->treeView()->setExpanded(tree->viewIndexForId(outline), true);
        commit(navigation->filterField(), u"第3章"_s);
        // One matching file keeps its folder as the single top row and is itself the single row
        // below it. The sibling chapter and the other folder drop out.
        QCOMPARE(tree->filterModel()->rowCount(), 1);
        const QModelIndex volume = tree->filterModel()->index(0, 0);
        QCOMPARE(tree->filterModel()->rowCount(volume), 1);
        QCOMPARE(tree->filterModel()->index(0, 0, volume).data().toString(), u"第3章_正文.md"_s);
        QVERIFY(navigation->clearButton()->isVisible());
        // Nothing matches: the empty line.
        navigation->filterField()->setText(u"不存在"_s);
        QCOMPARE(tree->filterModel()->rowCount(), 0);
        QVERIFY(tree->findChild<QLabel *>(u"fileTreeEmpty"_s)->isVisible());
        // Spaces: the whole tree, the clear button still there.
        navigation->filterField()->setText(u"   "_s);
        // Spaces do not filter, but they do count as text in the field, so the clear button stays
        // to remove them.
        QCOMPARE(tree->filterModel()->rowCount(), tree->treeModel()->rowCount());
        QVERIFY(navigation->clearButton()->isVisible());
        // Cleared: every folder as it was unfolded.
        QTest::mouseClick(navigation->clearButton(), Qt::LeftButton);
        QVERIFY(!navigation->clearButton()->isVisible());
        QVERIFY(tree->treeView()->isExpanded(tree->viewIndexForId(outline)));
        // Kept across rail items.
        navigation->filterField()->setText(u"Synopsis"_s);
        p.view->selectRailItem(RailItem::search);
        p.view->selectRailItem(RailItem::project);
        QCOMPARE(p.panel()->navigation()->filterField()->text(), u"Synopsis"_s);
    }

    void theCompileEntryRunsInOrder()
    {
        Panel p;
        QStringList seen;
        // The signal carries the address of the property that changed, and comparing it tells the
        // properties of a topic apart. Saving and preview are recorded at their first change,
        // since they may publish several times.
        connect(&p.vault.model().vault(), &Topic::changed, this, [&seen, &p](const PublishedBase *property) {
            if (property == &p.vault.vault().projectMetadataStatus && !seen.contains(u"save"_s))
                seen.append(u"save"_s);
        });
        connect(&p.vault.model().shell(), &Topic::changed, this, [&seen, &p](const PublishedBase *property) {
            if (property == &p.vault.model().shell().rightPanelMode)
                seen.append(u"overview"_s);
        });
        connect(&p.vault.model().manuscript(), &Topic::changed, this, [&seen, &p](const PublishedBase *property) {
            if (property == &p.vault.model().manuscript().manuscriptBuildPreviewStatus && !seen.contains(u"preview"_s))
                seen.append(u"preview"_s);
        });
        // Another mode is set first, so that the click really changes it to the overview. This
        // assignment is recorded as well, hence the clear() after it.
        p.vault.model().shell().rightPanelMode = RightPanelMode::prompts;
        seen.clear();
        QTest::mouseClick(p.panel()->findChild<QPushButton *>(u"project.compile.open"_s), Qt::LeftButton);
        // Three entries are compared, as the mode may be recorded again later.
        QCOMPARE(seen.mid(0, 3), QStringList({u"save"_s, u"overview"_s, u"preview"_s}));
        QCOMPARE(p.vault.model().shell().statusText(), u"已打开项目总览"_s);
        QCOMPARE(p.vault.model().shell().rightPanelMode(), RightPanelMode::overview);
        QCOMPARE(p.view->selectedRailItem(), RailItem::project);
        // The click may have left work in the pool; it has to finish before the vault it uses is
        // taken down.
        QTRY_VERIFY(waitForPoolTasks(0));
    }

    // The load is expected in one case: nothing cached, and the project panel still selected when
    // its 30 ms are over. Each of the other rows breaks one of these two conditions.
    void theWarmUpNeedsAnEmptyCache_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::addColumn<bool>("leave");
        QTest::addColumn<bool>("loads");
        QTest::newRow("empty cache") << false << false << true;
        QTest::newRow("a cache in memory") << true << false << false;
        QTest::newRow("left within 30 ms") << false << true << false;
    }
    void theWarmUpNeedsAnEmptyCache()
    {
        QFETCH(bool, cached);
        QFETCH(bool, leave);
        QFETCH(bool, loads);
        VaultFixture vault;
        vault.vault().hasProjectRootConfigured = true;
        if (cached) {
            ProjectIntelligenceSnapshot snapshot;
            snapshot.totalFiles = 5;
            vault.model().intelligence().projectIntelligence = snapshot;
        }
        // Connected after the cached snapshot was assigned, so the count holds just what the
        // sidebar causes.
        int published = 0;
        connect(&vault.model().intelligence(), &Topic::changed, this, [&](const PublishedBase *property) {
            if (property == &vault.model().intelligence().projectIntelligence)
                ++published;
        });
        SidebarView view(vault.model(), false);
        view.show();
        if (leave)
            view.selectRailItem(RailItem::search);
        bool passed = false;
        QObject context;
        // A load that must not happen gives nothing to wait for. The test therefore lets 120 ms
        // pass, well beyond the 30 ms, and compares afterwards in all three cases.
        startTask(&context, [&] { startDelayedTask(&context, 120ms, [&passed] { passed = true; }); });
        QTRY_VERIFY(passed);
        QCOMPARE(published > 0, loads);
    }

    void theChapterBoardWithoutChapters()
    {
        Panel p;
        p.vault.model().shell().rightPanelMode = RightPanelMode::prompts;
        QVERIFY(p.vault.model().chapters().chapterIndex().isEmpty());
        // With an empty chapter index the button has to prepare the ground itself: it creates the
        // text folder, selects it, puts at least one file in it and switches the right panel.
        QTest::mouseClick(p.panel()->findChild<QPushButton *>(u"sidebar.action.章节"_s), Qt::LeftButton);
        QVERIFY(QFileInfo(p.vault.path(u"01_正文卷"_s)).isDir());
        QCOMPARE(p.vault.model().chapters().selectedContainerURL(), p.vault.path(u"01_正文卷"_s));
        QCOMPARE(p.vault.model().shell().rightPanelMode(), RightPanelMode::takeover);
        QVERIFY(!QDir(p.vault.path(u"01_正文卷"_s)).entryList(QDir::Files).isEmpty());
    }

    // "工程化" is a pull-down of the three outline entries, never squeezed
    // below its text and the menu's arrow.
    void theEngineeringMenu()
    {
        Panel p;
        auto *button = p.panel()->findChild<QPushButton *>(u"sidebar.action.工程化"_s);
        QVERIFY(button && button->menu());
        QStringList entries;
        for (const QAction *action : button->menu()->actions())
            entries.append(action->text());
        QCOMPARE(entries, QStringList({u"新建主纲要"_s, u"选择主纲要"_s, u"导入 / 工程化"_s}));
        QVERIFY(button->isVisible());
        // Compared with the button's own size hint, so the check holds for any font; on failure
        // both widths are printed.
        QVERIFY2(button->width() >= button->sizeHint().width(),
                 qPrintable(u"%1 < %2"_s.arg(button->width()).arg(button->sizeHint().width())));
    }

    void theEntrySection()
    {
        VaultFixture vault;
        vault.vault().hasProjectRootConfigured = false;
        SidebarView view(vault.model(), false);
        int templates = 0;
        // Replaces the real loading of templates with a counter, so the test sees how often it is
        // asked for and reads no templates.
        view.refreshes().loadNovelTemplates = [&templates] { ++templates; };
        view.resize(348, 900);
        view.show();
        auto *panel = qobject_cast<ProjectPanel *>(view.currentPanel());
        QVERIFY(panel && panel->entrySection() && !panel->showsBook());
        // 旧稿导入 without a vault: the line, no sheet.
        QMenu *menu = panel->entrySection()->moreMenuButton()->menu();
        QStringList entries;
        for (QAction *action : menu->actions())
            entries.append(action->text());
        // The separator shows up as an empty text and takes a position of its own, which is why
        // the last entry is number 4 in the next line.
        QCOMPARE(entries, QStringList({u"新建"_s, u"打开"_s, QString(), u"导入外部"_s, u"旧稿导入"_s}));
        menu->actions().at(4)->trigger();
        QCOMPARE(vault.model().shell().statusText(), u"旧稿导入需要先选择 Vault"_s);
        QVERIFY(!vault.model().backup().showingLegacyImportSheet());
        // 新建 answered "取消": nothing changes.
        const QString root = vault.vault().projectRoot();
        vault.prompt().answerSave(std::nullopt);
        menu->actions().at(0)->trigger();
        QCOMPARE(vault.prompt().savePanels().size(), 1);
        QCOMPARE(vault.vault().projectRoot(), root);
        // 从模板新建: 星球 selected, the templates read once, 80 ms later.
        vault.model().shell().statusText = u"标记"_s;
        // The status text was set to a marker beforehand, so the check below shows that this click
        // leaves it alone.
        QTest::mouseClick(panel->findChild<QPushButton *>(u"project.entry.template"_s), Qt::LeftButton);
        QCOMPARE(view.selectedRailItem(), RailItem::templates);
        QCOMPARE(vault.model().shell().statusText(), u"标记"_s);
        // The template panel's own refresh comes too; the entry's is one of the two.
        QTRY_COMPARE(templates, 2);
        // Left within 80 ms: no load.
        view.selectRailItem(RailItem::project);
        // Fetched again from the view, since the template panel was current in between.
        QTest::mouseClick(
            qobject_cast<ProjectPanel *>(view.currentPanel())->findChild<QPushButton *>(u"project.entry.template"_s),
            Qt::LeftButton);
        view.selectRailItem(RailItem::search);
        bool passed = false;
        QObject context;
        // 200 ms is longer than the 80 ms delay, so a load that was not cancelled would have
        // raised the count above 2 by then.
        startTask(&context, [&] { startDelayedTask(&context, 200ms, [&passed] { passed = true; }); });
        QTRY_VERIFY(passed);
        QCOMPARE(templates, 2);
    }

    void theBookAppearsWhenTheVaultDoes()
    {
        VaultFixture vault;
        vault.vault().hasProjectRootConfigured = false;
        SidebarView view(vault.model(), false);
        view.show();
        auto *panel = qobject_cast<ProjectPanel *>(view.currentPanel());
        QVERIFY(!panel->showsBook());
        // The panel fetched before stays in use: it switches from the entry section to the book in
        // place, as soon as the flag is published.
        vault.vault().hasProjectRootConfigured = true;
        QVERIFY(panel->showsBook());
        // The folder removed while open: the entry section again.
        QVERIFY(QDir(vault.root()).removeRecursively());
        // The configured flag is still set; it is this refresh that notices the missing folder.
        vault.vault().refreshFileTree();
        QVERIFY(!panel->showsBook());
    }
};

QTEST_MAIN(TestProjectPanel)
#include "tst_project_panel.moc"
