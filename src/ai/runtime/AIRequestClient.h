#pragma once

#include <functional>

#include <QString>

#include "ai/gateway/ModelClient.h"

class AIProviderTopic;

// The model client of one online request, or why none may be built.
using AIRequestClient = Expected<OpenAIResponsesClient, QString>;

// Fills the model client from the selected profile's working copy (base URL
// normalised, model trimmed, output limit, preferred endpoint) and the key
// the request may use: the typed one, else the profile's stored key read
// within 4 s (`AIProviderTopic::resolveAPIKeyForRequest`). Refused, with the
// reason in Chinese: online AI switched off, no key, a key that cannot be a
// key, a base URL carrying credentials, and a profile switched while the key
// was being read (its key must not go to another profile's host). `done`
// runs once on the main thread, never after the topic is gone.
void resolveModelClientForRequest(AIProviderTopic &topic, std::function<void(AIRequestClient)> done);
