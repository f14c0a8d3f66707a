#include "app/ProcessEnding.h"

#include <QCoreApplication>

#include "app/AppModel.h"
#include "editor/EditorTopic.h"
#include "platform/TerminationSignals.h"

void keepWritingStateAtEveryEnding(AppModel &model)
{
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &model,
                     [&model] { model.editor().flushPendingWritingState(); });
    TerminationSignals::install(&model, [&model](int) {
        // Written here, before the event loop winds down: a second signal or
        // a stuck window must not come between the text and the disk.
        model.editor().flushPendingWritingState();
        QCoreApplication::exit(0);
    });
}
