#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace updater::detail {

// `text` made safe to show or print: valid UTF-8 whose every character draws as itself. Control
// characters (C0, DEL, C1, line and paragraph separators) become a space, so that nothing written
// to a terminal is read as a command and nothing shown starts a line of its own; the characters
// that reorder text shown around them (the bidirectional embeddings, overrides and isolates), and
// bytes that are not UTF-8, become U+FFFD. Cut at a character's end to at most `maxBytes`. Text
// shown in a window, where a line break is only a line break, may keep its line feeds.
enum class LineBreaks { toSpaces, kept };
[[nodiscard]] std::string printableText(std::string_view text, std::size_t maxBytes = 4096,
                                        LineBreaks lineBreaks = LineBreaks::toSpaces);

}  // namespace updater::detail
