// The template catalogue with 200 personal templates in 20 subfolders: the
// first load, an unchanged load, one filter keystroke, and a vault made from
// a template up to and including the switch. Median of several runs, in ms.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "app/Json.h"
#include "bootstrap/BootstrapRecords.h"
#include "bootstrap/VaultFromTemplate.h"
#include "skills/SkillsTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Takes its own copy, so sorting leaves the caller's vector in run order. The vector must not be
// empty: with seven runs the result is index 3, the fourth smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    // Set before the folder is asked for and before a BenchApp exists, so that lookups following
    // XDG_DATA_HOME land in the temporary directory.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const QString folder = SkillsTopic::personalNovelTemplatesFolder();
    for (int i = 0; i < 200; ++i) {
        // Copies of the first six built-in templates in turn, each given its own id and name
        // below.
        NovelTemplateManifest t = builtInNovelTemplates().at(i % 6);
        t.id = u"personal-%1"_s.arg(i);
        t.displayName = u"个人模板%1"_s.arg(i);
        // Ten files to a subfolder: number 27 becomes 组7/t27.json.
        const QString path = folder + u"/组%1/t%2.json"_s.arg(i % 20).arg(i);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(json::format(json::toJsonValue(t).value()));
    }

    std::vector<double> first, unchanged, keystroke, creation;
    for (int run = 0; run < 7; ++run) {
        // A new model each run, so the first load below never finds a catalogue kept by the
        // previous run's model.
        BenchApp bench;
        SkillsTopic &skills = bench.model().skills();
        QElapsedTimer timer;
        timer.start();
        skills.loadNovelTemplates(true);
        first.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        skills.loadNovelTemplates(true);
        unchanged.push_back(double(timer.nsecsElapsed()) / 1e6);
        skills.novelTemplateFilterText = u"规"_s;
        (void)skills.filteredNovelTemplates(); // the search texts, once per catalogue
        // One character more than the untimed filter, as in typing, so the timer covers a changed
        // text.
        skills.novelTemplateFilterText = u"规则"_s;
        timer.restart();
        const qsizetype shown = skills.filteredNovelTemplates().size();
        keystroke.push_back(double(timer.nsecsElapsed()) / 1e6);
        // 206 is the 200 files plus six built-in templates; an empty match would make the
        // keystroke figure meaningless.
        if (shown == 0 || skills.novelTemplates().size() != 206)
            return 2;

        // A new parent folder each run, made before the timer restarts, so 星门 does not exist yet.
        QTemporaryDir places;
        timer.restart();
        if (!createVaultFromNovelTemplate(bench.model(), builtInNovelTemplates().first(), places.filePath(u"星门"_s)))
            return 3;
        creation.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("first load (206 templates)      %8.2f ms\n", median(first));
    std::printf("unchanged load                  %8.2f ms\n", median(unchanged));
    std::printf("filter keystroke                %8.3f ms\n", median(keystroke));
    std::printf("vault from template + switch    %8.2f ms\n", median(creation));
    return 0;
}
