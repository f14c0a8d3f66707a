/*
 * Defines the workspace's mode enums and the book's genre enum, and gives two of them a table
 * pairing each enumerator with its Chinese text. The tables are specialisations of
 * json::EnumTraits, so generic enum code can go from a value to its text without a switch per
 * enum.
 */
#pragma once

#include "app/Json.h"

// What the primary area shows.
enum class PrimaryWorkspaceMode { editor, storygraph };

// The right panel's modes, in order.
enum class RightPanelMode { overview, takeover, prompts, aiReview, tasks, novelSettings, research, review };

template <>
struct json::EnumTraits<RightPanelMode> {
    // The rows are written by hand, not derived from the enum, so a new mode needs a row here as
    // well.
    static constexpr std::array cases{
        EnumCase{RightPanelMode::overview, u"总览"},  EnumCase{RightPanelMode::takeover, u"工作流"},
        EnumCase{RightPanelMode::prompts, u"提示词"}, EnumCase{RightPanelMode::aiReview, u"AI审阅"},
        EnumCase{RightPanelMode::tasks, u"任务"},     EnumCase{RightPanelMode::novelSettings, u"设定"},
        EnumCase{RightPanelMode::research, u"资料"},  EnumCase{RightPanelMode::review, u"审校"},
    };
};

// The book's genre profile (tovi.genreProfile).
enum class NORVELLEGenreProfile {
    neutral,
    suspenseCrime,
    scifiApocalypse,
    ancientPolitics,
    urbanEmotion,
    fantasyAdventure
};

template <>
struct json::EnumTraits<NORVELLEGenreProfile> {
    static constexpr std::array cases{
        EnumCase{NORVELLEGenreProfile::neutral, u"题材中立"},
        EnumCase{NORVELLEGenreProfile::suspenseCrime, u"悬疑 / 犯罪"},
        EnumCase{NORVELLEGenreProfile::scifiApocalypse, u"科幻 / 末世"},
        EnumCase{NORVELLEGenreProfile::ancientPolitics, u"古风 / 权谋"},
        EnumCase{NORVELLEGenreProfile::urbanEmotion, u"都市 / 情感"},
        EnumCase{NORVELLEGenreProfile::fantasyAdventure, u"奇幻 / 冒险"},
    };
};
