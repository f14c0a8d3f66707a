#pragma once

#include "app/Published.h"

// WebDAV connection settings and status; the password lives only in the keyring.
class WebDAVTopic final : public Topic
{
    Q_OBJECT

public:
    explicit WebDAVTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(WebDAVTopic)

    void loadWebDAVConfiguration();

    NV_PUBLISHED(QString, webDAVBaseURL);
    NV_PUBLISHED(QString, webDAVUsername);
    NV_PUBLISHED(QString, webDAVPassword);
    NV_PUBLISHED(QString, webDAVRemoteFolder, QStringLiteral("Norvelle"));
    NV_PUBLISHED(QString, webDAVStatus, QStringLiteral("未配置 WebDAV"));
};
