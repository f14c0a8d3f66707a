#include "vault/WebDAVTopic.h"

WebDAVTopic::WebDAVTopic(AppModel &model)
    : Topic(model)
{}

void WebDAVTopic::loadWebDAVConfiguration() {}
