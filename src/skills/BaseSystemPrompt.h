#pragma once

#include <QString>

class AppModel;

// The base system prompt of an AI request: the role line, then the
// instruction priority and the book's rule layers. The general project
// rules and the few-shot context join with skill growth.
QString baseSystemPrompt(AppModel &model);
