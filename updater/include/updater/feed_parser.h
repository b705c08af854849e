#pragma once

// Reading an update feed's XML into the feed model (feed.h), with errors that give the byte offset
// of what is wrong. Start with `parseFeed(xml)`.

#include <cstddef>
#include <string>
#include <string_view>

#include "updater/expected.h"
#include "updater/feed.h"

namespace updater {

enum class FeedErrorKind {
  tooLarge,          // larger than the cap; nothing was parsed
  malformedXml,      // not well-formed XML
  forbiddenDoctype,  // a document type declaration; refused so that no entity is ever defined
  notAFeed,          // well-formed, but not RSS 2.0 with our namespace
  missingValue,      // something required is missing
  invalidValue,      // something is present but not valid
};

struct FeedError {
  FeedErrorKind kind;
  std::string message;
  // Byte offset into the feed where the problem is (the start of the element concerned).
  std::size_t offset = 0;
};

std::string_view toString(FeedErrorKind kind);

struct FeedLimits {
  std::size_t maxBytes = std::size_t{8} * 1024 * 1024;
};

// Reads a feed. Ignores elements and attributes it does not know; never expands entities.
[[nodiscard]] Expected<Feed, FeedError> parseFeed(std::string_view xml,
                                                  const FeedLimits& limits = {});

}  // namespace updater
