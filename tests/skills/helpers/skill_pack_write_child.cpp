// A rule pack writer that tests start as a child and kill in the middle of a
// write:
//
//     skill_pack_write_child loop <folder>    writes the pack again and again,
//                                             each time every file at the next version
//
// Each round writes twelve files that all carry the round's number, so a
// pack at mixed versions shows at once. "written" is printed after the first
// round, so a test can kill it while a later one is under way.

#include <cstdio>

#include <QCoreApplication>
#include <QStringList>

#include "skills/SkillPackFolder.h"

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3 || arguments[1] != u"loop")
        return 2;
    for (int round = 0;; ++round) {
        QList<SkillPackFolder::File> files;
        const QByteArray body = "第" + QByteArray::number(round) + "版\n" + QByteArray(32 * 1024, 'x');
        for (int i = 0; i < 12; ++i)
            files.append({QStringLiteral("文件%1.md").arg(i), body});
        if (!SkillPackFolder::write(arguments[2], files))
            return 1;
        if (round == 0) {
            std::printf("written\n");
            std::fflush(stdout);
        }
    }
}
