#pragma once

#include "engine/enrich/enricher.hpp"
#include "shared/result.hpp"

#include <fmt/format.h>
#include <exception>
#include <future>
#include <string>

namespace vt::enrich {

// An error's messages from the top down, joined with ": " (transport errors keep their cause).
inline std::string error_text(const Error& e) {
  return fmt::format("{}", fmt::join(e.chain(), ": "));
}

// Runs a lookup on a thread of its own. Nothing thrown inside leaves it: an exception becomes
// an `other` outcome.
template <typename F>
EnrichLookup start_lookup(F&& body) {
  return std::async(std::launch::async, [body = std::forward<F>(body)]() -> EnrichOutcome {
    try {
      return body();
    } catch (const std::exception& e) {
      return EnrichError::other(e.what());
    } catch (...) {
      return EnrichError::other("lookup failed");
    }
  });
}

}  // namespace vt::enrich
