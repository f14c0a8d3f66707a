#include "ui/Application.h"

#include <clocale>
#include <cstdio>

#include <QApplication>
#include <QSessionManager>
#include <QTimer>

#include "app/AppModel.h"
#include "app/ProcessEnding.h"
#include "editor/EditorTopic.h"
#include "platform/Keychain.h"
#include "platform/PreferenceStore.h"
#include "platform/QtTranslations.h"
#include "research/ResearchTopic.h"
#include "vault/VaultTopic.h"
#include "platform/widgets/JpegImageEncoder.h"
#include "platform/widgets/QtUserPrompt.h"
#include "platform/widgets/WebEngineStart.h"
#include "ui/MainWindow.h"
#include "ui/Theme.h"
#include "ui/WheelFocusGuard.h"

int runNorvelle(int argc, char **argv)
{
    // Qt does not switch the C library to UTF-8; archive and file-name code needs it.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    // The web engine, loaded later from its module, needs one OpenGL context shared by all windows.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebEngineStart::prepareEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvelle"));
    QApplication::setOrganizationName(QStringLiteral("Norvelle"));
    QApplication::setApplicationVersion(QStringLiteral(NORVELLE_VERSION));
    QApplication::setFont(Theme::interfaceFont());
    installQtTranslations(app);
    WheelFocusGuard::install();

    // The window comes up before the web engine and the open's background work start.
    WebEngineStart::hold();
    PreferenceStore preferences;
    QtUserPrompt prompt;
    SecretServiceKeychain keychain;
    AppModel model(AppModel::Services{&preferences, &prompt, &keychain});
    prompt.setStartFolderWhenNoneGiven([&model] { return VaultTopic::panelStartFolder(model.vault().projectRoot()); });
    keepWritingStateAtEveryEnding(model);
    // The AI OCR's pictures are made JPEG with QtGui, which the core does not link.
    model.research().jpegImageEncoder = std::make_shared<QtJpegImageEncoder>();
    // A session logout may end the program without closing its window.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &model,
                     [&model](QSessionManager &) { model.editor().flushPendingWritingState(); });
    MainWindow window(model);
    prompt.setParentWindow(&window);
    window.show();
    WebEngineStart::releaseAfterFirstFrame(&window);

    // Lets the smoke test start the real executable headless and see it come up.
    const int exitAfter = qEnvironmentVariableIntValue("NORVELLE_EXIT_AFTER_SHOWN_MS");
    if (exitAfter > 0) {
        QTimer::singleShot(exitAfter, &app, [&window] {
            std::printf("norvelle-window-shown %d %d %d\n", window.isVisible() ? 1 : 0, window.width(),
                        window.height());
            std::fflush(stdout);
            QApplication::quit();
        });
    }
    return app.exec();
}
