#pragma once

#include <functional>

#include <QString>

#include "app/Expected.h"

class AppModel;
class QObject;

// The key of one model request, asked for between its admission and its
// preparation. `deliver` receives the key, or the reason there is none (the
// AI status lines already say it), on the main thread; nothing arrives once
// `context` is gone. The key is known to the redactor before it is handed on.
void requestAPIKeyForModelRequest(AppModel &model, QObject *context,
                                  std::function<void(Expected<QString, QString>)> deliver);
