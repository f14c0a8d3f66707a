// A skill growth publication that tests start as a child and end at a
// chosen write: started by tst_skill_growth_publish_recovery.
//
//     skill_growth_publish_child <preferences.ini> <vault root> <file name>
//
// Opens the vault as the program does, puts the candidate "G-1" (for the
// book's handoff record) in the growth queue and publishes it as the
// writer does. Once the write of a file named <file name> stands, it prints
// "written" and waits to be killed ("-" prints "wrote <name>" for every
// write and goes on); it prints "finished" when the publication ended.

#include <cstdio>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>

#include "app/BackgroundWriter.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "skills/SkillGrowthTopic.h"
#include "support/ChildApp.h"

using namespace Qt::StringLiterals;

namespace {

QString &stopName()
{
    static QString name;
    return name;
}

void stopAfter(const QString &path)
{
    const QString name = lastPathComponent(path);
    if (stopName() == u"-"_s) {
        std::printf("wrote %s\n", name.toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    if (name != stopName())
        return;
    std::printf("written\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4)
        return 2;
    ChildApp child(arguments[1], arguments[2]);
    AppModel &model = child.model();
    model.openVaultAtLaunch();
    SkillGrowthTopic &growth = model.skillGrowth();
    SkillGrowthItem item;
    item.id = u"G-1"_s;
    item.destination = SkillGrowthDestination::projectMemory;
    item.status = SkillGrowthStatus::candidate;
    item.title = u"第三章人工修订"_s;
    item.source = u"00_大纲与设定/人物.md"_s;
    item.content = u"短句推进；动作先于解释。"_s;
    item.aiSummary = u"- 动作先于解释。"_s;
    item.sourceExcerpt = item.content;
    item.sourceChecksum = u"0123456789abcdef"_s;
    item.createdAt = item.updatedAt = u"2026-03-01 08:00"_s;
    growth.skillGrowthQueue.modify([&item](SkillGrowthQueue &queue) { queue.items = {item}; });
    growth.selectedSkillGrowthItemID = item.id;
    growth.saveSkillGrowthQueueNow();
    BackgroundWriter::flushAll();

    stopName() = arguments[3];
    TextFile::setReplaceObserver(&stopAfter);
    growth.publishSkillGrowthCandidate();
    BackgroundWriter::flushAll();
    std::printf("finished\n");
    std::fflush(stdout);
    return 0;
}
