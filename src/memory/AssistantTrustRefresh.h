#pragma once

// Keeps the assistant's two trust presentations (BookStatusTopic) in step
// with what the current AI turn may rely on. Main thread.
//
// A refresh whose input signature changed counts a new generation and, 120 ms
// later while that generation is still the newest, takes a snapshot of the
// application on the main thread and computes the memory trust inspector
// (MemoryTrust.h) and the "AI 当前依据" summary (AITrustSummary.h) on the pool;
// both are published together while the generation and the vault root still
// match. Nothing cancels a refresh: a superseded one publishes nothing. The
// signature leaves out the memory files, the composer text (but for the
// chapter it names, which the summary targets before the open one) and the
// chat scope, so the summaries may lag them until another input changes.

class AppModel;
class QString;

// The inputs a refresh depends on, as one text: the vault root, the open
// file, the current chapter, the chapter the composer names, the plan, the
// pending proposal, the setting
// counts, the build preview, the manifest, the chapter cards and the index.
QString assistantTrustPresentationSignature(AppModel &model);
// Returns at once when the signature is unchanged (unless `force`); else
// stores it, increments the refresh generation and schedules the computation.
void refreshAssistantTrustPresentations(AppModel &model, bool force);
