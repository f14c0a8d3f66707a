#include "typst/TypstTopic.h"

TypstTopic::TypstTopic(AppModel &model)
    : Topic(model)
{}
