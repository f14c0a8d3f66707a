#pragma once

// A request that carries several calls one after another (a job of a few
// steps under one task and one foreground registration) is watched as one:
// each new call renews the request's hard limit, counted from the request's
// start, by the purpose's full limit from now, and records a heartbeat, so
// three long calls in a row do not add up to a time-out none of them took.
// Main thread.

#include <QString>

class AIRunsTopic;

// Nothing when `requestID` is not an admitted request.
void renewAIModelRequestForNextCall(AIRunsTopic &runs, const QString &requestID, const QString &note);
