#pragma once

#include <QString>

// Chapter roles, prologue names and titles read from file names and free
// texts — the rules every subsystem shares.
namespace ChapterText {

// Base name: last path component without its last extension.
QString baseName(const QString &path);

// Removes one role suffix ("_交接记录", "_细纲", "_正文", "_候选版", the first
// the name ends with).
QString strippingRoleSuffix(const QString &baseName);

// The prologue test on a path or file name: 第0章 (zeros, 零 or 〇), a first
// "_"-part equal to 0, or a name beginning with 楔子 or 序章.
bool isPrologueFileName(const QString &path);

} // namespace ChapterText
