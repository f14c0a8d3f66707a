#include "platform/DocumentOpener.h"

namespace {

DocumentOpener &installedOpener()
{
    static DocumentOpener opener;
    return opener;
}

} // namespace

void setDocumentOpener(DocumentOpener opener)
{
    installedOpener() = std::move(opener);
}

bool openDocumentInDefaultApplication(const QString &path)
{
    if (!installedOpener())
        return false;
    installedOpener()(path);
    return true;
}
