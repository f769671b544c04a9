#pragma once
// Drawing shared by the tabs: their tables, the row-limit choices of the
// status row and the empty states.
#include <imgui.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace velka::ui {

inline constexpr ImGuiTableFlags kTableFlags =
    ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX;

// The header row of the set-up columns, in bold.
void table_header_row();
// The next cell, its text level with the buttons of the row.
void table_text_cell();

// A tab's status row: its counts, a spinner while its list reloads beside
// the window, and at the right end the row-limit choices; the choice
// clicked, if any.
std::optional<std::uint64_t> draw_counts_and_limits(std::string_view counts, bool loading,
                                                    std::initializer_list<std::uint64_t> choices, std::uint64_t current);

// The row-limit choices at the right end of the status row, added in the
// given order from the right, after them "Show:"; the row then reads
// "Show:" and the choices ascending. The choice clicked, if any.
std::optional<std::uint64_t> draw_row_limit_choices(std::initializer_list<std::uint64_t> choices,
                                                    std::uint64_t current);

// The label "Filter" and a one-line text box bound to `text`.
void draw_filter_row(std::string& text);

// What an empty list means and what to do about it, in the weak colour.
void empty_state(std::string_view title, std::string_view hint);

}  // namespace velka::ui
