#include "platform/widgets/WebSurfaces.h"

#include <optional>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace {

struct State {
    std::optional<WebSurfaces::Makers> makers;
    bool prepared = false;
    bool triedLoading = false;
    QString error;
};

State &state()
{
    static State instance;
    return instance;
}

// Beside the program in a build tree, in its library folder once installed.
QString modulePath()
{
    const QString folder = QCoreApplication::applicationDirPath();
    const QString candidates[] = {folder + QStringLiteral("/norvelle-web.so"),
                                  folder + QStringLiteral("/../lib/norvelle/norvelle-web.so")};
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

} // namespace

namespace WebSurfaces {

void provide(const Makers &makers)
{
    state().makers = makers;
}

const Makers *makers()
{
    State &s = state();
    if (!s.makers && !s.triedLoading) {
        s.triedLoading = true;
        const QString path = modulePath();
        if (path.isEmpty()) {
            s.error = QStringLiteral("找不到 norvelle-web.so");
        } else {
            // Kept loaded for the rest of the run; its surfaces register themselves.
            auto *library = new QLibrary(path);
            if (!library->load())
                s.error = library->errorString();
            else if (!s.makers)
                s.error = QStringLiteral("%1 没有提供页面组件").arg(path);
        }
    }
    if (!s.makers)
        return nullptr;
    if (!s.prepared) {
        s.prepared = true;
        s.makers->prepare();
    }
    return &*s.makers;
}

QString loadError()
{
    return state().error;
}

} // namespace WebSurfaces
